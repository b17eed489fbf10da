#pragma once
// The creator studio of the stand-in backend: one creator's dashboard, stories in every
// status, worlds with facts, an audience of 1,000 subscribers and a compensation
// statement with pending statements. Fixed data that the app's strict records accept;
// built once per server and never changed, so handlers read it without a lock.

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

}  // namespace talvora::tools::devserver
