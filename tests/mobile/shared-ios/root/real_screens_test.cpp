// The app over its real screens and the real composition root against the devserver: the
// paths a person takes through the signed-in home, and signing out.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobile/shared-ios/root/main_view_controller.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"

namespace talvora::shared::ios {
namespace {

// Has the whole app under one roof: start() signs in, click() and clickFirst() act as a person
// would, and router_ brings in links.
class RealScreens : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  // Leaves the app signed in on the role's first tab. Call it before anything else in a test, as
  // the other helpers need the content it sets.
  void start(TalvoraAppRole role) {
    AppHost appHost = host();
    appHost.mainExecutor = test_.executor();
    controller_ = role == TalvoraAppRole::READER
                      ? readerViewController("staging", server.baseUrl(), "com.talvora.reader", router_, appHost)
                      : creatorViewController("staging", server.baseUrl(), "com.talvora.creator", router_, appHost);
    test_.setContent([this] {
      // The tests find things by their English texts, so the language is fixed and not taken from
      // the machine.
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] { controller_->Content(); });
    });
    test_.advanceTimeBy(100);
    test_.loop().run(controller_->session().registerAccount("Ada", "ada@x.test", "a long password"));
    settle();
  }
  // Lets 600 ms of test time pass. The checks that follow a click or a link count on this having
  // been done.
  void settle() { test_.advanceTimeBy(600); }
  void click(const std::string& text) {
    test_.onNodeWithText(text).performClick();
    settle();
  }
  // A text that may show more than once (a story in two lists): the first on screen.
  void clickFirst(const std::string& text) {
    const auto nodes = test_.allNodes(
        [&](const ui::SemanticsNode& n) { return !n.config.text.empty() && n.config.text.front() == text; });
    // A fatal failure here leaves this helper, not the test that called it.
    ASSERT_FALSE(nodes.empty()) << text;
    const ui::Rect b = nodes.front().bounds;
    const float density = test_.options().density;
    // Bounds are in pixels, while the click is given in dp. With edges at 40 and 200 and a density
    // of 2, the middle is 120 pixels, which is 60 dp.
    test_.click({(b.left + b.right) / 2 / density, (b.top + b.bottom) / 2 / density});
    settle();
  }
  bool shows(const std::string& text) { return test_.onNodeWithText(text).exists(); }

  ui::testing::UiTest test_;
  IosDeepLinkRouter router_;
  std::unique_ptr<TalvoraViewController> controller_;
};

TEST_F(RealScreens, TheCreatorMovesFromTheDashboardToItsStoriesAndFollowsLinks) {
  start(TalvoraAppRole::CREATOR);
  EXPECT_TRUE(shows("Talvora Studio"));
  EXPECT_TRUE(shows("Continue writing"));
  click("Continue writing");
  EXPECT_TRUE(shows("Your stories"));
  EXPECT_FALSE(shows("Continue writing"));

  // The link replaces the screen that was open, and its capital E makes no difference.
  router_.open("talvora://studio/Earnings");
  settle();
  EXPECT_FALSE(shows("Your stories"));
  EXPECT_GE(test_
                .allNodes([](const ui::SemanticsNode& n) {
                  return !n.config.text.empty() && n.config.text.front() == "Earnings";
                })
                .size(),
            2u);  // the tab and the screen's title

  click("Report a problem");
  EXPECT_TRUE(shows("Send report"));
  // The report covers the whole home, header included, and Back uncovers it again.
  EXPECT_FALSE(shows("Talvora Studio"));
  click("Back");
  EXPECT_TRUE(shows("Talvora Studio"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(RealScreens, TheReaderOpensAStoryPlaysItAndComesBack) {
  start(TalvoraAppRole::READER);
  EXPECT_TRUE(shows("Recommended for you"));
  clickFirst("Harbour Lights");
  EXPECT_TRUE(shows("Start or continue"));
  EXPECT_TRUE(shows("Back"));
  // "Discover" is a tab's name: the detail keeps the header, now with Back, but hides the row of
  // tabs.
  EXPECT_FALSE(shows("Discover"));
  test_.saveSnapshot("home_reader_story_detail");
  click("Start or continue");
  // The player: neither the home's header nor its tab row.
  EXPECT_FALSE(shows("Talvora"));
  EXPECT_FALSE(shows("Start or continue"));
  test_.saveSnapshot("home_reader_player");
  click("Report a problem");
  test_.saveSnapshot("home_reader_report");
  EXPECT_TRUE(shows("Send report"));
  // Three layers are open by now: detail, player and report. Each Back takes off the top one, so
  // the order of these clicks matters.
  click("Back");  // the report's own
  EXPECT_FALSE(shows("Send report"));
  EXPECT_FALSE(shows("Talvora"));
  click("Back");  // the player's
  EXPECT_TRUE(shows("Start or continue"));
  click("Back");  // the header's
  EXPECT_TRUE(shows("Recommended for you"));

  // The session just started, opened from the sessions tab, plays over that tab.
  click("Sessions");
  EXPECT_TRUE(shows("Your sessions"));
  clickFirst("Harbour Lights");
  EXPECT_FALSE(shows("Your sessions"));
  EXPECT_FALSE(shows("Talvora"));
  // The player was opened from the sessions tab this time, so Back returns there and not to the
  // story's detail.
  click("Back");
  EXPECT_TRUE(shows("Your sessions"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(RealScreens, SigningOutFromTheProfileBringsBackTheLandingAndEmptiesTheDevice) {
  start(TalvoraAppRole::READER);
  // Goes to the profile by link, so the test does not depend on its tab being within reach.
  router_.open("talvora://app/profile");
  settle();
  click("Sign out");
  EXPECT_TRUE(shows("Sign in"));
  EXPECT_FALSE(shows("Talvora"));
  // The screen alone could change without the session; this checks that the session itself has
  // ended.
  EXPECT_TRUE(controller_->session().state().value().is<core::auth::AuthState::LoggedOut>());
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

}  // namespace
}  // namespace talvora::shared::ios
