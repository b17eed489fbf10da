/*
 * Checks the fixed table of destinations and the two functions that turn a destination into a
 * screen. The first tests compare routes, labels and tab order with literal values. The others
 * compose a single tab without the surrounding home, using the fixture's fake screens, and look at
 * what was shown or recorded. Several checks compare addresses instead of contents, because a
 * loader or callback has to remain the same object when its tab is recomposed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "home_fixture.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/root/destinations.hpp"

namespace talvora::shared::ios {
namespace {

using resources::Res;
using testing::FakeAppSession;
using testing::HomeFixture;

TEST(Destinations, EachEntryHasItsRouteAndLabel) {
  const struct {
    Destination destination;
    const char* route;
    const ui::StringResource& label;
  } rows[] = {
      {Destination::DISCOVER, "discover", Res::string::nav_discover()},
      {Destination::LIBRARY, "library", Res::string::nav_library()},
      {Destination::SESSIONS, "sessions", Res::string::nav_sessions()},
      {Destination::PROFILE, "profile", Res::string::nav_profile()},
      {Destination::DASHBOARD, "dashboard", Res::string::nav_dashboard()},
      {Destination::STORIES, "stories", Res::string::nav_stories()},
      {Destination::WORLDS, "worlds", Res::string::nav_worlds()},
      {Destination::AUDIENCE, "audience", Res::string::nav_audience()},
      {Destination::EARNINGS, "earnings", Res::string::nav_earnings()},
  };
  std::set<std::string_view> routes;
  for (const auto& row : rows) {
    EXPECT_EQ(route(row.destination), row.route);
    // Compares addresses, so a different resource that happens to hold the same text would fail.
    EXPECT_EQ(&label(row.destination), &row.label) << row.route;
    routes.insert(route(row.destination));
  }
  // A route shared by two destinations would leave fewer than nine entries, and a deep link could
  // not tell them apart.
  EXPECT_EQ(routes.size(), 9u);
}

TEST(Destinations, EachRoleHasItsOrderedTabList) {
  using D = Destination;
  // Order matters as well as membership: the home opens on the first entry and shows the tabs from
  // this list.
  EXPECT_EQ(std::vector<D>(readerDestinations().begin(), readerDestinations().end()),
            (std::vector<D>{D::DISCOVER, D::LIBRARY, D::SESSIONS, D::PROFILE}));
  EXPECT_EQ(std::vector<D>(creatorDestinations().begin(), creatorDestinations().end()),
            (std::vector<D>{D::DASHBOARD, D::STORIES, D::WORLDS, D::AUDIENCE, D::EARNINGS}));
  // Equal data pointers mean that the role lookup hands out the very same list, not an equal copy.
  EXPECT_EQ(destinationsFor(TalvoraAppRole::READER).data(), readerDestinations().data());
  EXPECT_EQ(destinationsFor(TalvoraAppRole::CREATOR).data(), creatorDestinations().data());
}

class DestinationScreens : public HomeFixture {
 protected:
  // Composes one tab through the destination function of its role, the callbacks recorded.
  std::string screenOf(bool reader, Destination destination) {
    // A new UI for each call keeps a screen from an earlier destination out of the result.
    ui::testing::UiTest test;
    test.setContent([&] {
      ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] {
        if (reader)
          ReaderDestination(destination, session_, onStory_, onRoute_);
        else
          CreatorDestination(destination, session_, onNavigate_);
      });
    });
    std::string shown;
    // Keeps nodes whose first text starts with "screen " and cuts those seven characters, so
    // "screen library" gives "library". Names are joined, so two screens at once would match no
    // expected row, and no screen gives an empty string. Nodes without text are filtered out first
    // because front() needs an element.
    for (const auto& node : test.allNodes([](const ui::SemanticsNode& n) { return !n.config.text.empty(); }))
      if (node.config.text.front().rfind("screen ", 0) == 0) shown += node.config.text.front().substr(7);
    return shown;
  }
  StoryCallback onStory_ = [](const UiStory&) {};
  RouteCallback onRoute_ = [](const UiPlayerRoute&) {};
  std::function<void(Destination)> onNavigate_ = [](Destination) {};
};

// An empty string is the expected result for a tab of the other role: the function composes no
// screen and does not fail.
TEST_F(DestinationScreens, EachTabShowsItsScreenAndTheOtherRolesTabsShowNothing) {
  using D = Destination;
  const struct {
    D destination;
    const char* reader;
    const char* creator;
  } rows[] = {
      {D::DISCOVER, "discover", ""}, {D::LIBRARY, "library", ""},     {D::SESSIONS, "sessions", ""},
      {D::PROFILE, "profile", ""},   {D::DASHBOARD, "", "dashboard"}, {D::STORIES, "", "stories"},
      {D::WORLDS, "", "worlds"},     {D::AUDIENCE, "", "audience"},   {D::EARNINGS, "", "earnings"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(screenOf(true, row.destination), row.reader) << route(row.destination);
    EXPECT_EQ(screenOf(false, row.destination), row.creator) << route(row.destination);
  }
}

TEST_F(DestinationScreens, TheLibraryListsTheSessionsLibraryThroughOneLoaderPerSession) {
  FakeAppSession other;
  ui::MutableState<AppSession*> session = ui::mutableStateOf<AppSession*>(&session_);
  // The content reads this value, so changing it recomposes the tab while the destination and
  // session stay the same.
  ui::MutableState<int> tick = ui::mutableStateOf(0);
  test_.setContent([&] {
    ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] {
      (void)tick.value();
      ReaderDestination(Destination::LIBRARY, *session.value(), onStory_, onRoute_);
    });
  });
  test_.waitForIdle();
  EXPECT_TRUE(shows("list Your library"));
  const StoryLoader* first = recorded_.libraryLoader;
  ASSERT_NE(first, nullptr);
  tick.setValue(1);
  test_.waitForIdle();
  // The same address after recomposition shows that the loader was remembered; a new one each time
  // could make the list load again.
  EXPECT_EQ(recorded_.libraryLoader, first);
  EXPECT_EQ(builds("library"), 1);

  auto load = (*first)();
  // Calling the loader only yields the work; running it on the test's loop is what reaches the
  // session and raises its call count to one.
  test_.loop().run(std::move(load));
  EXPECT_EQ(session_.libraryCalls, 1);

  // Another session object: a loader of its own.
  session.setValue(&other);
  test_.waitForIdle();
  // The recorded pointer is read again here, since the earlier one belongs to the first session's
  // loader.
  test_.loop().run((*recorded_.libraryLoader)());
  EXPECT_EQ(other.libraryCalls, 1);
  // Still one: the new loader did not go back to the previous session.
  EXPECT_EQ(session_.libraryCalls, 1);
}

TEST_F(DestinationScreens, TheDashboardButtonSelectsTheStoriesTabThroughOneCallback) {
  std::vector<Destination> navigated;
  // Replaces the do-nothing callback before composing, so that the click is captured.
  onNavigate_ = [&](Destination d) { navigated.push_back(d); };
  ui::MutableState<int> tick = ui::mutableStateOf(0);
  test_.setContent([&] {
    ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] {
      (void)tick.value();
      CreatorDestination(Destination::DASHBOARD, session_, onNavigate_);
    });
  });
  test_.waitForIdle();
  const std::function<void()>* callback = recorded_.dashboardCallback;
  tick.setValue(1);
  test_.waitForIdle();
  // The button's callback has to survive recomposition as one object, just as the library's loader
  // does.
  EXPECT_EQ(recorded_.dashboardCallback, callback);
  click("resume");
  // One click gives exactly one request, for STORIES. The function only reports the choice, and
  // its caller decides which tab to show.
  EXPECT_EQ(navigated, std::vector<Destination>{Destination::STORIES});
}

}  // namespace
}  // namespace talvora::shared::ios
