// The signed-in home in a real window under a person's clicks, keys and wheel: a tab button
// of the row, and the row's last tab, past the edge of a phone-wide window.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/root/talvora_app.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "recording_screens.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;
using ui::operator""_dp;
using ui::testing::XInput;

// The reader's signed-in home over stand-in screens, in a window of its own.
struct Home {
  XInput x;
  platform::async::MainLoop loop;
  testing::FakeAppSession session;
  testing::RecordingScreens recorded;
  const AppScreens screens = recorded.screens();
  std::unique_ptr<ui::WindowHost> host;

  ~Home() {
    host.reset();
    ui::setResourceRoot({});
  }
  // Why no window could open, when none did.
  std::optional<std::string> open(ui::WindowHostOptions options) {
    if (!x.ok()) return "no X display with the test extension";
    if (auto why = ui::testing::openHost(host, loop.executor(), std::move(options))) return why;
    ui::setResourceRoot(resources::bundleDirectory());
    session.restoreDelayMs = 0;
    session.restoredState = core::auth::AuthState::LoggedIn{"token"};
    host->setContent([this] {
      ui::CompositionLocalProvider({LocalAppScreens.provides(&screens), ui::LocalLocale.provides(ui::Locale{"en"})},
                                   [&] { TalvoraApp(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, session); });
    });
    return std::nullopt;
  }
};

TEST(HomeWindow, AClickOnATabShowsItsScreen) {
  Home h;
  if (auto why = h.open({.title = "Talvora home", .density = 2})) GTEST_SKIP() << *why;
  auto& x = h.x;
  auto& loop = h.loop;
  auto& host = h.host;
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  ASSERT_TRUE(runUntil(loop, [&] { return at("screen discover").x >= 0; }));

  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::testing::Pointer(x, loop, *host, window).click("Library"));
  EXPECT_TRUE(runUntil(loop, [&] { return at("screen library").x >= 0; }));
  EXPECT_LT(at("screen discover").x, 0);
}

// At 390 dp the row of tabs is wider than the window and "Profile" lies past its edge: Tab
// brings each tab it reaches into view, and a plain mouse's wheel, turned down and up over
// the row, takes it sideways.
TEST(HomeWindow, TheLastTabComesIntoViewUnderTabAndTheWheel) {
  Home h;
  if (auto why = h.open({.title = "Talvora home", .width = 390_dp, .density = 1})) GTEST_SKIP() << *why;
  auto& x = h.x;
  auto& loop = h.loop;
  auto& host = h.host;
  ui::LayoutNode& root = host->composition().rootNode();
  ASSERT_TRUE(runUntil(loop, [&] { return centreOf(root, "screen discover").x >= 0; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  const float width = host->sizePx().width;
  auto shown = [&](const std::string& tab) {
    const auto b = ui::testing::boundsOfText(root, tab);
    return b && b->left >= 0 && b->right <= width;
  };
  ASSERT_TRUE(shown("Discover"));
  ASSERT_FALSE(shown("Profile"));
  // What has the keyboard, as assistive technology reads it.
  auto focus = [&]() -> std::string {
    std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
    while (!stack.empty()) {
      ui::SemanticsNode n = std::move(stack.back());
      stack.pop_back();
      if (n.config.focused) return n.config.text.empty() ? "?" : n.config.text.front();
      for (auto& c : n.children) stack.push_back(std::move(c));
    }
    return "";
  };
  for (int presses = 0; presses < 12 && focus() != "Profile"; ++presses) {
    const std::string before = focus();
    x.key("Tab", true);
    x.key("Tab", false);
    ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::KeyDown, XInput::Kind::KeyUp}));
    host->requestFrame();
    ASSERT_TRUE(runUntil(loop, [&] { return focus() != before && !host->composition().needsFrame(); }));
    EXPECT_TRUE(shown(focus())) << focus();
  }
  ASSERT_EQ(focus(), "Profile");
  EXPECT_FALSE(shown("Discover"));

  ui::testing::Pointer pointer(x, loop, *host, window);
  const ui::Offset row = centreOf(root, "Profile");
  ASSERT_TRUE(pointer.wheel(row, 0, -10));
  EXPECT_TRUE(runUntil(loop, [&] { return shown("Discover") && !shown("Profile"); }));
  ASSERT_TRUE(pointer.wheel({width / 2, row.y}, 0, 10));
  EXPECT_TRUE(runUntil(loop, [&] { return shown("Profile") && !shown("Discover"); }));
}

// The desktop's keys for Back leave the story's detail as its Back does; where nothing goes
// back, Escape leaves the screen as it is.
TEST(HomeWindow, EscapeAndAltLeftLeaveTheStorysDetail) {
  Home h;
  if (auto why = h.open({.title = "Talvora home", .density = 1})) GTEST_SKIP() << *why;
  auto& x = h.x;
  auto& loop = h.loop;
  auto& host = h.host;
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  ASSERT_TRUE(runUntil(loop, [&] { return at("screen discover").x >= 0; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  loop.context().run_for(std::chrono::milliseconds(150));
  ui::testing::Pointer pointer(x, loop, *host, window);
  auto press = [&](const std::vector<std::string>& keys) {
    for (const auto& k : keys) x.key(k, true);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) x.key(*k, false);
    ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::KeyDown, XInput::Kind::KeyUp}));
    host->requestFrame();
    ASSERT_TRUE(runUntil(loop, [&] { return !host->composition().needsFrame(); }));
  };
  press({"Escape"});
  loop.context().run_for(std::chrono::milliseconds(100));
  EXPECT_GE(at("screen discover").x, 0);
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"Escape"}, {"Alt_L", "Left"}}) {
    ASSERT_TRUE(pointer.click("pick story"));
    ASSERT_TRUE(runUntil(loop, [&] { return at("screen detail").x >= 0; }));
    press(keys);
    EXPECT_TRUE(runUntil(loop, [&] { return at("screen discover").x >= 0; })) << keys.back();
    EXPECT_LT(at("screen detail").x, 0) << keys.back();
  }
}

}  // namespace
}  // namespace talvora::shared::ios
