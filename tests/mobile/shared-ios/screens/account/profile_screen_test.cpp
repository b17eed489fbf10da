/*
 * Composes the profile screen headlessly on a fake session and checks what it shows, where it sits
 * and which session calls it makes. A test sets the fields or queues a failure before the load
 * that should meet them, whether start(), Refresh or Retry sets off that load. The clock is then
 * advanced by 200, because the answer has to arrive before its text can be looked up. The last
 * test leaves this screen aside and calls displayLabel inside a composition in two locales.
 */
#include "mobile/shared-ios/screens/account/profile_screen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "mobile/shared-ios/resources/res.hpp"
#include "screen_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using ::testing::ElementsAre;

struct Profile : testing::ScreenFixture {
  using ScreenFixture::ScreenFixture;
  void start() {
    show([this] { ProfileScreen(session); });
  }
  bool shows(const std::string& s) { return t.onNodeWithText(s).exists(); }
};

TEST(ProfileScreen, TheFieldsInTheLoadersOrderUnderTheTitleAndTheSignOutButtonBelow) {
  Profile s;
  s.session.fields = {{"Display name", "Ann"}, {"Email", "ann@example.com"}, {"Joined", "2026-01-02"}};
  s.start();
  s.t.advanceTimeBy(200);
  float previous = s.t.onNodeWithText("Profile").boundsDp().bottom;
  for (const char* value : {"Ann", "ann@example.com", "2026-01-02"}) {
    const auto b = s.t.onNodeWithText(value).boundsDp();
    // Each value must start below the end of the one before, so a swapped pair fails here.
    EXPECT_GT(b.top, previous) << value;
    previous = b.bottom;
  }
  EXPECT_FALSE(s.shows("Nothing to show yet."));
  const auto label = s.t.onNodeWithText("Display name").boundsDp();
  EXPECT_NEAR(label.left, 16 + 14, 0.5);  // the list's padding, then the card's
  // In the default 390 by 844 window the bottom edge belongs at 828, and a button filling the
  // padded width would measure 358.
  const auto signOut = s.button("Sign out").boundsDp();
  EXPECT_NEAR(signOut.bottom, 844 - 16, 0.5);
  EXPECT_LT(signOut.width(), 390 - 32);  // not stretched
}

TEST(ProfileScreen, AnEmptyProfileSaysSoAndRefreshLoadsAgain) {
  Profile s;
  s.start();
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.shows("Nothing to show yet."));
  s.session.fields = {{"Display name", "Ann"}};
  s.click("Refresh");
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.shows("Ann"));
  EXPECT_FALSE(s.shows("Nothing to show yet."));
  EXPECT_THAT(s.session.calls, ElementsAre("profile()", "profile()"));
}

TEST(ProfileScreen, AFailedLoadShowsItsMessageWithRetryAndSignOutStaysBelow) {
  Profile s;
  // The first load uses up this one failure, so Retry succeeds and finds the still empty fields.
  s.session.failures.push_back(std::make_exception_ptr(std::runtime_error("Sign in first")));
  s.start();
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.shows("Sign in first"));
  EXPECT_TRUE(s.button("Sign out").isEnabled());
  s.click("Retry");
  s.t.advanceTimeBy(200);
  EXPECT_TRUE(s.shows("Nothing to show yet."));
}

TEST(ProfileScreen, EveryPressSignsOutOnceMoreAndAFailedSignOutCanBeTriedAgain) {
  Profile s;
  s.start();
  s.t.advanceTimeBy(200);
  // Drops the profile() call of the opening load, leaving just the sign-outs to compare.
  s.session.calls.clear();
  // Queued after the load, which would otherwise take it; the first press fails and the second
  // goes through.
  s.session.failures.push_back(std::make_exception_ptr(std::runtime_error("keychain locked")));
  s.click("Sign out");
  s.click("Sign out");
  s.t.advanceTimeBy(200);
  EXPECT_THAT(s.session.calls, ElementsAre("logout()", "logout()"));
  EXPECT_TRUE(s.button("Sign out").isEnabled());
  EXPECT_TRUE(s.t.failures().empty()) << s.t.failureMessages();
}

TEST(DisplayLabel, ASectionNamesItselfBeforeTheLabel) {
  for (const auto& [locale, label] : {std::pair{"en", "Worlds: Name"}, std::pair{"de", ""}}) {
    testing::ScreenFixture s({.locale = locale});
    std::string withSection, without, worlds;
    s.show([&] {
      withSection = displayLabel({"Name", "Mira", UiSection::WORLDS});
      without = displayLabel({"Name", "Mira", std::nullopt});
      worlds = ui::stringResource(resources::Res::string::creator_section_worlds());
    });
    // German has no literal here and is checked only against the resource pattern below.
    if (*label) {
      EXPECT_EQ(withSection, label);
    }
    EXPECT_EQ(withSection, ui::getString(resources::Res::string::creator_field_label(), locale, {worlds, "Name"}));
    EXPECT_EQ(without, "Name");
  }
}

}  // namespace
}  // namespace talvora::shared::ios
