/*
 * Drives the app home through its fixture and checks which layer is on top after each click, route
 * change or counter change. The string from situation() gives the header kind and then the screen,
 * so "header back | detail" is an open story and "| player" is a player with no header at all.
 * Tabs lie at the bottom, with the story detail, the player and the report each covering what is
 * below. Closing a layer has to reveal what was selected underneath, while a deep link naming a
 * tab of the role clears the story and player. Tests of rebuilding compare builds(), a count for
 * each screen name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "home_fixture.hpp"
#include "mobile/shared-ios/root/app_home.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"

namespace talvora::shared::ios {
namespace {

using testing::HomeFixture;
using D = Destination;

// Checks each route against both roles, because the same segment can name a tab for one and
// nothing for the other. "a/b/EARNINGS" becomes "earnings", which only the creator has.
// "library/123" yields "123" and "sessions/" yields an empty segment, so neither selects a tab.
// Spaces and "#top" stay part of the segment and prevent a match.
TEST(DeepLinkTarget, TheLastSegmentLowerCasedNamesATabOfTheRole) {
  const struct {
    std::optional<std::string> route;
    // An absent value means that the route selects nothing for that role.
    std::optional<D> reader, creator;
  } rows[] = {
      {"app/Library", D::LIBRARY, std::nullopt},
      {"library", D::LIBRARY, std::nullopt},
      {"Stories", std::nullopt, D::STORIES},
      {"a/b/EARNINGS", std::nullopt, D::EARNINGS},
      {"Home", std::nullopt, std::nullopt},  // what the router stores for an empty path
      {"library/123", std::nullopt, std::nullopt},
      {"sessions/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" discover", std::nullopt, std::nullopt},
      {"discover#top", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"PROFILE", D::PROFILE, std::nullopt},
      {"x/Dashboard", std::nullopt, D::DASHBOARD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.route.value_or("(absent)"));
    EXPECT_EQ(deepLinkDestination(readerDestinations(), row.route), row.reader);
    EXPECT_EQ(deepLinkDestination(creatorDestinations(), row.route), row.creator);
  }
  // No tab list is involved here: the segment is cut and lower-cased before any role is
  // considered.
  EXPECT_EQ(deepLinkTarget("app/ÉCRAN/Worlds"), "worlds");
  EXPECT_EQ(deepLinkTarget("ÀÉ"), "àé");  // the root locale's rules, beyond ASCII
}

class AppHomeTest : public HomeFixture {};

TEST_F(AppHomeTest, OpensOnTheRolesFirstTabUnderTheHeader) {
  show(TalvoraAppRole::READER);
  EXPECT_EQ(situation(), "header tabs | discover");
  EXPECT_TRUE(shows("Environment: Staging"));
  for (const char* tab : {"Discover", "Library", "Sessions", "Profile"}) EXPECT_TRUE(shows(tab)) << tab;
  EXPECT_FALSE(shows("Dashboard"));
  // Comparing addresses shows that the screen was given the caller's own session, not a copy.
  EXPECT_EQ(recorded_.lastSession, &session_);
}

TEST_F(AppHomeTest, TheCreatorHomeOpensOnTheDashboardAndShowsTheLiveEnvironment) {
  show(TalvoraAppRole::CREATOR, std::nullopt, TalvoraEnvironment::LIVE);
  EXPECT_EQ(situation(), "header tabs | dashboard");
  EXPECT_TRUE(shows("Environment: Live"));
  for (const char* tab : {"Dashboard", "Stories", "Worlds", "Audience", "Earnings"}) EXPECT_TRUE(shows(tab)) << tab;
  EXPECT_FALSE(shows("Discover"));
}

TEST_F(AppHomeTest, ATabButtonSelectsItsTabAndReturningBuildsTheScreenAfresh) {
  show(TalvoraAppRole::READER);
  click("Library");
  EXPECT_EQ(situation(), "header tabs | library");
  EXPECT_TRUE(shows("list Your library"));
  click("Discover");
  EXPECT_EQ(situation(), "header tabs | discover");
  // Two builds: one when the home opened and one on returning from Library, so a tab's screen is
  // not kept while another is selected.
  EXPECT_EQ(builds("discover"), 2);
  // The selected tab's filled button does nothing: the screen is not even built again.
  click("Discover");
  EXPECT_EQ(situation(), "header tabs | discover");
  EXPECT_EQ(builds("discover"), 2);
}

TEST_F(AppHomeTest, TheTabRowScrollsToTabsBeyondTheWindowsEdge) {
  role_ = TalvoraAppRole::CREATOR;
  // Composes the home directly, with no route and both counters at zero, so that the real row can
  // be measured and dragged.
  test_.setContent([this] {
    ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] {
      TalvoraTheme(false, [&] { AppHome(role_, TalvoraEnvironment::STAGING, session_, std::nullopt, 0, 0); });
    });
  });
  test_.waitForIdle();
  const ui::Rect before = test_.onNodeWithText("Earnings").boundsDp();
  // If all five tabs fitted in the width of 390, the drag below would prove nothing, so the test
  // stops here.
  ASSERT_GT(before.right, 390) << "the five tabs fit: nothing to scroll";
  EXPECT_NEAR(test_.onNodeWithText("Dashboard").boundsDp().left, 12, 0.5f);
  // A drag across the row, as with a finger or a held mouse button.
  const float rowY = (before.top + before.bottom) / 2;
  // Drags 360 to the left at the row's mid-height, starting and ending inside the window.
  test_.swipe({380, rowY}, {20, rowY}, 10, 200);
  // Gives any scrolling that continues after the drag time to finish before the bounds are read
  // again.
  test_.advanceTimeBy(2000);
  const ui::Rect after = test_.onNodeWithText("Earnings").boundsDp();
  // At the end of the scroll the last tab keeps the same margin of 12 as the first tab had on the
  // left, so its right edge is at most 378, plus half a unit for rounding.
  EXPECT_LE(after.right, 390 - 12 + 0.5f);
  EXPECT_LT(after.left, before.left);
  click("Earnings");
  EXPECT_EQ(situation(), "header tabs | earnings");
}

TEST_F(AppHomeTest, AStoryOpensUnderABackButtonAndItsPlayerReturnsToIt) {
  show(TalvoraAppRole::READER);
  click("pick story");
  EXPECT_EQ(situation(), "header back | detail");
  EXPECT_TRUE(shows("detail The Lantern Road"));
  click("start story");
  EXPECT_EQ(situation(), "| player");
  // The two numbers are the foreground and background counters, both still zero.
  EXPECT_TRUE(shows("player from-detail 0/0"));
  click("close player");
  EXPECT_EQ(situation(), "header back | detail");
  click("Back");
  EXPECT_EQ(situation(), "header tabs | discover");
}

// Going through Library first shows that closing the player returns to the tab last selected, not
// to the opening tab or an earlier one.
TEST_F(AppHomeTest, ASessionOpenedFromTheSessionsTabPlaysOverThatTab) {
  show(TalvoraAppRole::READER);
  click("Library");
  click("Sessions");
  click("open session");
  EXPECT_EQ(situation(), "| player");
  EXPECT_TRUE(shows("player from-sessions 0/0"));
  click("close player");
  EXPECT_EQ(situation(), "header tabs | sessions");
}

TEST_F(AppHomeTest, TheReportCoversEverythingAndClosingItRestoresTheSameSituationAfresh) {
  // LIVE differs from the environment that show() uses when none is given, so the check on the
  // report's environment cannot pass by default.
  show(TalvoraAppRole::READER, std::nullopt, TalvoraEnvironment::LIVE);
  click("pick story");
  click("Report a problem");
  EXPECT_EQ(situation(), "| report");
  EXPECT_EQ(recorded_.reportRole, TalvoraAppRole::READER);
  EXPECT_EQ(recorded_.reportEnvironment, TalvoraEnvironment::LIVE);
  click("close report");
  EXPECT_EQ(situation(), "header back | detail");
  EXPECT_EQ(builds("detail"), 2);

  // From the player, through its own report callback.
  click("start story");
  click("report from player");
  EXPECT_EQ(situation(), "| report");
  click("close report");
  EXPECT_EQ(situation(), "| player");
  // The player was built on start and again when the report closed: the report replaces what it
  // covers instead of being drawn over it.
  EXPECT_EQ(builds("player"), 2);
}

TEST_F(AppHomeTest, ADeepLinkSelectsItsTabAndClosesTheStoryAndThePlayer) {
  show(TalvoraAppRole::READER);
  click("pick story");
  click("start story");
  setRoute("app/Library");
  EXPECT_EQ(situation(), "header tabs | library");
  // Closing the player later must not bring back the story: both were cleared.
  click("Discover");
  EXPECT_EQ(situation(), "header tabs | discover");
}

TEST_F(AppHomeTest, RoutesThatNameNoTabOfTheRoleChangeNothing) {
  show(TalvoraAppRole::READER);
  click("pick story");
  // "worlds" is a real tab, but the creator's, so for a reader it counts as unknown like the
  // others.
  for (const char* route : {"Home", "library/123", "sessions/", "worlds", ""}) {
    setRoute(route);
    EXPECT_EQ(situation(), "header back | detail") << route;
  }
  // A single build shows that the ignored routes did not even rebuild the open story.
  EXPECT_EQ(builds("detail"), 1);
}

TEST_F(AppHomeTest, TheCreatorFollowsItsOwnTabNamesOnly) {
  show(TalvoraAppRole::CREATOR);
  setRoute("library");
  EXPECT_EQ(situation(), "header tabs | dashboard");
  setRoute("Stories");
  EXPECT_EQ(situation(), "header tabs | stories");
}

TEST_F(AppHomeTest, ALinkThatArrivedBeforeTheHomeIsAppliedWhenItFirstShows) {
  show(TalvoraAppRole::CREATOR, "talvora/audience");
  EXPECT_EQ(situation(), "header tabs | audience");
}

TEST_F(AppHomeTest, TheSameRouteAgainDoesNotSwitchBack) {
  show(TalvoraAppRole::READER, "profile");
  EXPECT_EQ(situation(), "header tabs | profile");
  click("Library");
  // Only a change of the route's value is acted on, so repeating "profile" leaves the user's own
  // choice of Library in place.
  setRoute("profile");
  EXPECT_EQ(situation(), "header tabs | library");
  // A different value, then the first one again, does switch.
  setRoute("Home");
  setRoute("profile");
  EXPECT_EQ(situation(), "header tabs | profile");
}

TEST_F(AppHomeTest, ALinkWhileTheReportIsOpenChangesTheSelectionUnderneath) {
  show(TalvoraAppRole::READER);
  click("Report a problem");
  setRoute("sessions");
  // The report stays on top; the new tab becomes visible only once it is closed.
  EXPECT_EQ(situation(), "| report");
  click("close report");
  EXPECT_EQ(situation(), "header tabs | sessions");
}

TEST_F(AppHomeTest, TheDashboardButtonSelectsTheStoriesTab) {
  show(TalvoraAppRole::CREATOR);
  click("resume");
  EXPECT_EQ(situation(), "header tabs | stories");
}

TEST_F(AppHomeTest, TheCountersReachOnlyThePlayer) {
  show(TalvoraAppRole::READER);
  foreground_.setValue(3);
  test_.waitForIdle();
  // A counter change must not rebuild a tab's screen, which takes no counter.
  EXPECT_EQ(builds("discover"), 1);
  click("Sessions");
  click("open session");
  EXPECT_TRUE(shows("player from-sessions 3/0"));
  background_.setValue(2);
  test_.waitForIdle();
  EXPECT_TRUE(shows("player from-sessions 3/2"));
  // The player received the new background count in place: a rebuild would have raised this to
  // two.
  EXPECT_EQ(builds("player"), 1);
}

TEST_F(AppHomeTest, LeavingTheScreenForgetsEverythingAndTheNextHomeStartsAfresh) {
  show(TalvoraAppRole::READER);
  click("Profile");
  click("Report a problem");
  // Removes the home while the report is open over Profile, so both the tab and the open report
  // have to be forgotten.
  homeShown_.setValue(false);
  test_.waitForIdle();
  homeShown_.setValue(true);
  test_.waitForIdle();
  EXPECT_EQ(situation(), "header tabs | discover");
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

}  // namespace
}  // namespace talvora::shared::ios
