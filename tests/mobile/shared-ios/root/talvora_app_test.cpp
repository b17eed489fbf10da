/*
 * Drives the app root against a fake session and checks which screen it shows as the login state
 * changes. The fixture keeps the session, route and counters in observable state, so a test sets a
 * value, waits for idle and looks at the result. A restore takes virtual time: the restoring form
 * is there after the first idle, and advancing the clock lets the restore end. Two tests leave out
 * the recording screens so that the real landing is composed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/root/talvora_app.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/text/text_layout.hpp"
#include "platform/ui/ui.hpp"
#include "recording_screens.hpp"

namespace talvora::shared::ios {
namespace {

using testing::FakeAppSession;
using testing::RecordingScreens;
using AuthState = core::auth::AuthState;

class TalvoraAppTest : public ::testing::Test {
 protected:
  // Reads its inputs from state inside the content, so a later setValue recomposes the root.
  // Waiting for idle starts the restore without moving the clock past its delay, which is why
  // tests find the restoring form right after this call.
  void show(TalvoraAppRole role = TalvoraAppRole::READER, std::string locale = "en") {
    test_.setContent([this, role, locale] {
      ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_), ui::LocalLocale.provides(ui::Locale{locale})},
                                   [&] {
                                     (void)tick_.value();
                                     TalvoraApp(role, TalvoraEnvironment::STAGING, *session_.value(), route_.value(),
                                                foreground_.value(), background_.value());
                                   });
    });
    test_.waitForIdle();
  }
  bool shows(const std::string& text) { return test_.onNodeWithText(text).exists(); }
  // Runs the content again with the same arguments: tick_ is read there for no other purpose than
  // to be invalidated here.
  void recompose() {
    tick_.update([](int n) { return n + 1; });
    test_.waitForIdle();
  }

  ui::testing::UiTest test_;
  FakeAppSession fake_;
  RecordingScreens recorded_;
  // Built from recorded_, whose address the lambdas capture, so recorded_ has to be declared above
  // it.
  AppScreens screens_ = recorded_.screens();
  // A pointer in state lets a test swap the whole session object while the root stays composed.
  ui::MutableState<AppSession*> session_ = ui::mutableStateOf<AppSession*>(&fake_);
  ui::MutableState<std::optional<std::string>> route_ = ui::mutableStateOf(std::optional<std::string>());
  ui::MutableState<std::int64_t> foreground_ = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<std::int64_t> background_ = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<int> tick_ = ui::mutableStateOf(0);
};

TEST_F(TalvoraAppTest, TheSignInScreenRestoresUntilTheStoredLoginIsRead) {
  show(TalvoraAppRole::CREATOR);
  EXPECT_TRUE(shows("login creator restoring"));
  EXPECT_EQ(fake_.initializeCalls, 1);
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("login creator ready"));
  // A restore that ends normally must not go on to clear the login.
  EXPECT_EQ(fake_.logoutCalls, 0);
}

TEST_F(TalvoraAppTest, AStoredGuestLoginShowsTheSignInScreenNotTheHome) {
  fake_.restoredState = AuthState::Guest{"guest-token"};
  show();
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("login reader ready"));
  EXPECT_FALSE(shows("screen discover"));
}

TEST_F(TalvoraAppTest, SigningInShowsTheHomeAndSigningOutDiscardsIt) {
  fake_.restoredState = AuthState::LoggedIn{"token"};
  show();
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("screen discover"));
  EXPECT_FALSE(shows("login reader ready"));
  // Leaves the first tab on purpose: finding discover after the second sign-in shows that the old
  // home and its chosen tab were dropped.
  test_.onNodeWithText("Library").performClick();
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen library"));

  fake_.setState(AuthState::LoggedOut{});
  test_.waitForIdle();
  EXPECT_TRUE(shows("login reader ready"));
  EXPECT_FALSE(shows("screen library"));

  fake_.setState(AuthState::LoggedIn{"token"});
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen discover"));
  // Signing out and in again is a change of state on the same object, so it must not start another
  // restore.
  EXPECT_EQ(fake_.initializeCalls, 1);
}

TEST_F(TalvoraAppTest, TheRoutersValuesReachTheHomeUnchanged) {
  fake_.restoredState = AuthState::LoggedIn{"token"};
  // A link that arrives while signed out reaches nothing, and is applied at sign-in.
  route_.setValue("app/sessions");
  show();
  EXPECT_TRUE(shows("login reader restoring"));
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("screen sessions"));
  test_.onNodeWithText("open session").performClick();
  // The player is open by now and prints both counters, so 4 and 5 must come out as 4/5,
  // foreground first.
  foreground_.setValue(4);
  background_.setValue(5);
  test_.waitForIdle();
  EXPECT_TRUE(shows("player from-sessions 4/5"));
}

TEST_F(TalvoraAppTest, TheStoredLoginIsRestoredOncePerSessionObject) {
  show();
  test_.advanceTimeBy(100);
  recompose();
  recompose();
  EXPECT_EQ(fake_.initializeCalls, 1);

  // A different object has not been restored yet, so the restoring form has to come back and
  // initialize has to run once on it, with no further call on the first one.
  FakeAppSession other;
  session_.setValue(&other);
  test_.waitForIdle();
  EXPECT_EQ(other.initializeCalls, 1);
  EXPECT_TRUE(shows("login reader restoring"));
  test_.advanceTimeBy(100);
  EXPECT_TRUE(shows("login reader ready"));
  EXPECT_EQ(fake_.initializeCalls, 1);
}

TEST_F(TalvoraAppTest, AFailedRestoreClearsWhatItCanAndShowsALiveSignInScreen) {
  fake_.restoreFailure = std::make_exception_ptr(std::runtime_error("keychain unreadable"));
  show();
  test_.advanceTimeBy(100);
  // One logout follows a restore that throws; it is the attempt to clear the stored login.
  EXPECT_EQ(fake_.logoutCalls, 1);
  EXPECT_TRUE(shows("login reader ready"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(TalvoraAppTest, AFailedRestoreWhoseClearFailsTooStillLeavesTheRestoringForm) {
  fake_.restoreFailure = std::make_exception_ptr(std::runtime_error("keychain unreadable"));
  fake_.logoutFailure = std::make_exception_ptr(std::runtime_error("keychain locked"));
  show();
  test_.advanceTimeBy(100);
  EXPECT_EQ(fake_.logoutCalls, 1);
  // Both calls threw, so the state is still Unknown. The form has to become ready because the
  // restore ended, not because the state changed.
  EXPECT_TRUE(fake_.state().value().is<AuthState::Unknown>());
  EXPECT_TRUE(shows("login reader ready"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
  // A sign-in afterwards still brings the home.
  fake_.setState(AuthState::LoggedIn{"token"});
  test_.waitForIdle();
  EXPECT_TRUE(shows("screen discover"));
}

TEST_F(TalvoraAppTest, AfterAFailedRestoreTheRealLandingsButtonsWork) {
  fake_.restoreFailure = std::make_exception_ptr(std::runtime_error("keychain unreadable"));
  fake_.logoutFailure = std::make_exception_ptr(std::runtime_error("keychain locked"));
  // No LocalAppScreens is provided here, so the root falls back to its own screens and the
  // landing's real buttons are used.
  test_.setContent([&] {
    ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})},
                                 [&] { TalvoraApp(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, fake_); });
  });
  test_.waitForIdle();
  EXPECT_TRUE(shows("Restoring your session…"));
  test_.onNodeWithText("Sign in").assertIsNotEnabled();
  test_.advanceTimeBy(100);
  EXPECT_FALSE(shows("Restoring your session…"));
  test_.onNodeWithText("Sign in").assertIsEnabled().performClick();
  test_.waitForIdle();
  EXPECT_TRUE(shows("Email"));
  EXPECT_TRUE(test_.failures().empty()) << test_.failureMessages();
}

TEST_F(TalvoraAppTest, TheLandingsFirstFrameFindsEveryFontItNeedsLoadedAhead) {
  // What the window's fonts thread does before the first composition.
  ui::prepareTextLayout();
  // Read after the preparation, so only a map made by the composition itself can raise the number.
  const std::uint64_t maps = ui::fontMapsMade();
  test_.setContent([&] { TalvoraApp(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, fake_); });
  test_.waitForIdle();
  EXPECT_TRUE(test_.onNodeWithText("Register").exists());
  // No font file registered anew, so no font map made again and no face loaded twice.
  EXPECT_EQ(ui::fontMapsMade(), maps);
}

TEST_F(TalvoraAppTest, LeavingTheScreenCancelsTheRestore) {
  ui::MutableState<bool> shown = ui::mutableStateOf(true);
  test_.setContent([&] {
    ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] {
      if (shown.value()) TalvoraApp(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, fake_);
    });
  });
  test_.waitForIdle();
  shown.setValue(false);
  test_.waitForIdle();
  // Twice the 100 ms that ends a restore in the other tests, so one that was still running would
  // have changed the state by now.
  test_.advanceTimeBy(200);
  EXPECT_TRUE(fake_.state().value().is<AuthState::Unknown>());
  EXPECT_EQ(fake_.logoutCalls, 0);
}

TEST_F(TalvoraAppTest, ArabicLaysTheHomeOutRightToLeft) {
  fake_.restoredState = AuthState::LoggedIn{"token"};
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    // Each locale gets its own UiTest, and the shared fake goes back to Unknown at the end of the
    // pass so that the next root starts from a restore again.
    ui::testing::UiTest test;
    test.setContent([&] {
      ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_), ui::LocalLocale.provides(ui::Locale{locale})},
                                   [&] { TalvoraApp(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, fake_); });
    });
    test.advanceTimeBy(100);
    const ui::Rect name = test.onNodeWithText("Talvora").boundsDp();
    // The name sits 20 dp from the start edge. In English that is the left; in Arabic it is the
    // right, so with a width of 390 the right edge is expected at 370.
    if (std::string(locale) == "ar")
      EXPECT_NEAR(name.right, 390 - 20, 0.5f);
    else
      EXPECT_NEAR(name.left, 20, 0.5f);
    fake_.setState(AuthState::Unknown{});
  }
}

}  // namespace
}  // namespace talvora::shared::ios
