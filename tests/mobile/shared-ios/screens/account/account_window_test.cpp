// The landing in a real window under a person's mouse and keyboard (a virtual X server in
// CI): its picture, the sign-in panel a click opens, and a sign-in typed into it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/account/bug_report_screen.hpp"
#include "mobile/shared-ios/screens/account/legal_document_screen.hpp"
#include "mobile/shared-ios/screens/account/login_screen.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

namespace async = platform::async;
using ui::testing::centreOf;
using ui::testing::runUntil;

// Works with real time and real input events, so each step waits with runUntil for a condition
// instead of advancing a virtual clock. A machine that cannot offer the display, the typing or the
// window skips the test.
TEST(AccountWindow, TheLandingOpensTheSignInPanelAndSignsInWhatIsTyped) {
  ui::testing::XInput x;
  if (!x.ok() || !x.canType()) GTEST_SKIP() << "no X display with the test extension";
  async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  // openHost gives back a reason when it cannot open a window, and that reason ends the test as
  // skipped, not failed.
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora sign-in", .density = 1}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  testing::FakeAppSession session;
  session.delayMs = 10;
  host->setContent([&] {
    ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
      TalvoraTheme(false, [&] {
        ui::Surface({.modifier = ui::Modifier().fillMaxSize()},
                    [&] { LoginScreen(TalvoraAppRole::READER, false, session); });
      });
    });
  });
  // A negative x means the text is not on screen, so x >= 0 serves as the test for being shown.
  // Waiting until no frame is needed as well lets the layout settle before anything is clicked.
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  ASSERT_TRUE(runUntil(loop, [&] { return at("Register").x >= 0 && !host->composition().needsFrame(); }));
  SDL_Window* window = ui::testing::newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  // A click right after the window gains focus would be taken as the focusing click.
  loop.context().run_for(std::chrono::milliseconds(150));
  ui::testing::Pointer pointer(x, loop, *host, window);

  const std::string landing = (ui::testing::snapshotDir() / "account_landing_window.png").string();
  ASSERT_TRUE(host->saveScreenshot(landing));
  const ui::ImageBitmap shot = ui::ImageBitmap::loadPng(landing);
  ASSERT_FALSE(shot.empty());
  // The top of the landing is its picture under the dark gradient, not the light surface.
  const std::uint32_t top = shot.pixel(5, 5);
  // Adds up the pixel's three colour bytes. The limit 3 * 0x60 is 288, an average of 96 per
  // channel, while a white surface would give 765.
  EXPECT_LT(((top >> 16) & 0xFF) + ((top >> 8) & 0xFF) + (top & 0xFF), 3u * 0x60) << std::hex << top;

  ASSERT_TRUE(pointer.click("Sign in"));
  ASSERT_TRUE(runUntil(loop, [&] { return at("Welcome back").x >= 0; }));
  // The field as assistive technology reads it (a password as its mask).
  auto fieldOf = [&](const std::string& label) {
    // Builds a new semantics tree on each call, so the answer is current, and walks it with a
    // stack of its own. If no field has the label, an empty configuration comes back, which held()
    // turns into (none).
    std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(host->composition().rootNode())};
    while (!stack.empty()) {
      ui::SemanticsNode n = std::move(stack.back());
      stack.pop_back();
      if (n.config.editableText && !n.config.text.empty() && n.config.text.front() == label) return n.config;
      for (auto& c : n.children) stack.push_back(std::move(c));
    }
    return ui::SemanticsConfiguration{};
  };
  auto held = [&](const std::string& label) { return fieldOf(label).editableText.value_or("(none)"); };
  auto typeInto = [&](const std::string& label, const std::string& text, const std::string& shown) {
    ASSERT_TRUE(pointer.clickInto(label)) << label;
    // Assistive technology hears which field has the keyboard, as the window gave it.
    EXPECT_TRUE(fieldOf(label).focused) << label;
    // Focus must have moved, not spread: when Email has the keyboard, Password must not, and the
    // other way round.
    EXPECT_FALSE(fieldOf(label == "Email" ? "Password" : "Email").focused) << label;
    std::size_t sent = 0;
    while (sent < text.size()) {
      // One call may type just the beginning of the text and returns how much it sent, so the loop
      // goes on with the rest.
      const std::size_t typed = x.type(text.substr(sent));
      // Without progress the loop would never end. The assertion returns from this lambda alone,
      // so the test itself carries on after it.
      ASSERT_GT(typed, 0u);
      sent += typed;
    }
    EXPECT_TRUE(runUntil(loop, [&] { return held(label) == shown; })) << label << ": [" << held(label) << "]";
  };
  typeInto("Email", "ann@example.com", "ann@example.com");
  // The semantics hold the password's mask, so that is what the wait compares with. The letters
  // themselves, including the space, are proved by the login call recorded below.
  typeInto("Password", "pass word", ui::passwordMask("pass word"));
  ASSERT_TRUE(pointer.click("Sign in"));
  EXPECT_TRUE(runUntil(loop, [&] { return !session.calls.empty(); }));
  EXPECT_THAT(session.calls, ::testing::ElementsAre("login(ann@example.com,pass word)"));
  // The sign-in ends before the window goes, so no task is left suspended on the loop.
  EXPECT_TRUE(runUntil(loop, [&] { return session.state().value().is<core::auth::AuthState::LoggedIn>(); }));
  x.restoreKeyboard();
  // The window goes first, and the loop then runs for a moment so that work left over from its
  // closing is handled while the loop and the session still exist.
  host.reset();
  loop.context().run_for(std::chrono::milliseconds(50));
  ui::setResourceRoot({});
}

// Escape and Alt+Left go back from the screens that have a Back, as their Back does: from
// the page itself, and from a field that has the keyboard.
TEST(AccountWindow, EscapeAndAltLeftGoBackFromTheLegalDocumentAndTheBugReport) {
  ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora back", .density = 1}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  testing::FakeAppSession session;
  session.delayMs = 0;
  session.documents["terms"] = {.markdown = "# Terms\nPlain words"};
  // Chooses the composed screen: legal, report, or neither when empty. Emptying it between the
  // cases gives each one a new screen.
  auto shown = ui::mutableStateOf(std::string());
  // A count and not a flag, so that a second close from the same keys would be noticed.
  int closed = 0;
  host->setContent([&] {
    ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
      TalvoraTheme(false, [&] {
        ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] {
          auto close = [&] { ++closed; };
          if (shown.value() == "legal") IosLegalDocumentScreen("terms", "Terms of Service", session, close);
          if (shown.value() == "report")
            BugReportScreen(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, session, close);
        });
      });
    });
  });
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  SDL_Window* window = ui::testing::newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  loop.context().run_for(std::chrono::milliseconds(150));
  ui::testing::Pointer pointer(x, loop, *host, window);
  const struct {
    std::string screen;
    std::string waitFor;
    std::string field;  // clicked into first, when not empty
    std::vector<std::string> keys;
  } cases[] = {
      {"legal", "Plain words", "", {"Escape"}},  {"legal", "Plain words", "", {"Alt_L", "Left"}},
      {"report", "Back", "", {"Escape"}},        {"report", "Back", "", {"Alt_L", "Left"}},
      {"report", "Back", "Summary", {"Escape"}}, {"report", "Back", "Summary", {"Alt_L", "Left"}},
  };
  for (const auto& c : cases) {
    const std::string what = c.screen + " " + c.field + " " + c.keys.back();
    shown.setValue(c.screen);
    ASSERT_TRUE(runUntil(loop, [&] { return at(c.waitFor).x >= 0 && !host->composition().needsFrame(); })) << what;
    // Clicking into the field gives it the keyboard first. Left and Escape then arrive at a
    // focused editor, where Left alone would normally move the caret, and the screen has to close
    // all the same.
    if (!c.field.empty()) {
      ASSERT_TRUE(pointer.clickInto(c.field)) << what;
    }
    // The count runs on through all the cases, so each one compares with the value from just
    // before its own keys.
    const int before = closed;
    // Keys go down in the listed order and come up in reverse, so Alt is still held when Left is
    // pressed and released.
    for (const auto& k : c.keys) x.key(k, true);
    for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k) x.key(*k, false);
    // The keys travel through the X server and arrive some time later, so the test waits for a
    // queued key-down and asks for a frame before it expects the close.
    ASSERT_TRUE(ui::testing::XInput::waitQueued(window, {ui::testing::XInput::Kind::KeyDown})) << what;
    host->requestFrame();
    EXPECT_TRUE(runUntil(loop, [&] { return closed == before + 1; })) << what;
    // Leaves time for an unwanted second close to show up: Alt+Left presses two keys but must go
    // back once.
    loop.context().run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closed, before + 1) << what;
    shown.setValue("");
    // The report cases all wait for the text Back, so the old screen has to be gone first;
    // otherwise the next case could find its text and go on too early.
    ASSERT_TRUE(runUntil(loop, [&] { return at("Back").x < 0; })) << what;
  }
  host.reset();
  loop.context().run_for(std::chrono::milliseconds(50));
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
