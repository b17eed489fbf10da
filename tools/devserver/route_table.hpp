#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/devserver/dev_exchange.hpp"

namespace talvora::tools::devserver {

using DevHandler = std::function<DevReply(DevRequest&)>;

// The routes of the stand-in backend. A pattern is a path whose "{name}" segments match
// any one segment; method "*" matches every method. A route added later for the same
// method and pattern replaces the earlier one, so tests can script over the defaults.
// Route files (routes_*.cpp) each add their group through an add...Routes function.
class RouteTable {
 public:
  void add(std::string method, std::string pattern, DevHandler handler);
  // Answers the next requests for exactly this method and path (the query aside) with
  // these replies, one each and in order, before any route; once they are used up the
  // routes answer again. Scripting the same method and path again appends.
  void script(const std::string& method, const std::string& path, std::vector<DevReply> replies);
  // Drops every scripted reply not yet used.
  void clearScripts();
  // The reply of the matching script or route (request.pathParams filled), or nothing.
  std::optional<DevReply> dispatch(DevRequest& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    std::string pattern;
    DevHandler handler;
  };
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  mutable std::map<std::pair<std::string, std::string>, std::deque<DevReply>> scripted_;
};

}  // namespace talvora::tools::devserver
