#pragma once
// The creator studio of the stand-in backend: one creator's dashboard, stories in every
// status, worlds with facts, an audience of 1,000 subscribers and a compensation
// statement with pending statements. Fixed data that the app's strict records accept;
// built once per server and never changed, so handlers read it without a lock.

#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace talvora::tools::devserver {

struct CreatorStudio {
  CreatorStudio();

  boost::json::object dashboard;
  boost::json::array stories;
  boost::json::array worlds;
  boost::json::array subscribers;
  boost::json::object subscriberStats;
  boost::json::object compensation;
};

// A studio story as served from `origin`: its card, cover and slider images, kept as paths
// of this server ("/media/covers/..."), become addresses at that origin, blanks and all.
boost::json::object storyServedFrom(boost::json::object story, const std::string& origin);

}  // namespace talvora::tools::devserver
