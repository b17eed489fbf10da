/*
 * Checks the router that turns an opened URL into a route and keeps it as an observable value next
 * to two counters for foreground and background. The static routeFor holds the parsing rules and
 * open publishes its result, so two URLs with the same route count as no change.
 */
#include "mobile/shared-ios/app/deep_link_router.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <vector>

namespace talvora::shared::ios {
namespace {

TEST(DeepLinkRouter, TurnsAUrlIntoItsRoute) {
  const std::pair<const char*, const char*> cases[] = {
      {"scheme://host/library", "library"},
      {"scheme://host/library?tab=2", "library"},
      {"scheme://host/stories/abc", "stories/abc"},
      {"scheme://host/Stories/ABC#top", "Stories/ABC#top"},
      {"scheme://host/", "Home"},
      {"scheme://host/?x=1", "Home"},
      {"scheme://host/ \t", "Home"},
      {"scheme://library", "scheme://library"},
      {"scheme://library?x=1", "scheme://library"},
      {"/discover", "discover"},
      {"library", "library"},
      {"", "Home"},
      {"a://b://c/d", "/c/d"},
  };
  for (const auto& [url, route] : cases) EXPECT_EQ(IosDeepLinkRouter::routeFor(url), route) << url;
}

TEST(DeepLinkRouter, StartsEmptyAndCountsEachSideOnItsOwn) {
  IosDeepLinkRouter router;
  EXPECT_EQ(router.route().value(), std::nullopt);
  EXPECT_EQ(router.foregroundCount().value(), 0);
  EXPECT_EQ(router.backgroundCount().value(), 0);
  router.foreground();
  router.foreground();
  router.foreground();
  EXPECT_EQ(router.foregroundCount().value(), 3);
  EXPECT_EQ(router.backgroundCount().value(), 0);
  router.background();
  EXPECT_EQ(router.backgroundCount().value(), 1);
}

TEST(DeepLinkRouter, TheSameRouteTwiceNotifiesOnce) {
  boost::asio::io_context io;
  IosDeepLinkRouter router;
  std::vector<std::optional<std::string>> seen;
  const auto subscription =
      router.route().subscribe(io.get_executor(), [&](const auto& route) { seen.push_back(route); });
  // Notifications arrive through the io_context, so it is run after each open to deliver one route
  // before the next is set. A context that ran out of work is stopped, hence the restart before it
  // runs again.
  router.open("scheme://host/library");
  io.run();
  io.restart();
  router.open("scheme://host/library?tab=2");  // the same route
  io.run();
  io.restart();
  router.open("scheme://host/profile");
  io.run();
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"library", "profile"}));
  EXPECT_EQ(router.route().value(), "profile");
}

}  // namespace
}  // namespace talvora::shared::ios
