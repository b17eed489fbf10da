// The signed-in home in a real window under a person's clicks: a tab button of the row.

#include <gtest/gtest.h>

#include <SDL.h>

#include <stdexcept>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/root/talvora_app.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "recording_screens.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

// SDL's video subsystem stays up for the process (see the toolkit's window tests).
[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;
using ui::testing::XInput;

TEST(HomeWindow, AClickOnATabShowsItsScreen) {
  XInput x;
  platform::async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  try {
    host =
        std::make_unique<ui::WindowHost>(loop.executor(), ui::WindowHostOptions{.title = "Talvora home", .density = 2});
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  ui::setResourceRoot(resources::bundleDirectory());
  testing::FakeAppSession session;
  session.restoreDelayMs = 0;
  session.restoredState = core::auth::AuthState::LoggedIn{"token"};
  testing::RecordingScreens recorded;
  const AppScreens screens = recorded.screens();
  host->setContent([&] {
    ui::CompositionLocalProvider({LocalAppScreens.provides(&screens), ui::LocalLocale.provides(ui::Locale{"en"})},
                                 [&] { TalvoraApp(TalvoraAppRole::READER, TalvoraEnvironment::STAGING, session); });
  });
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  ASSERT_TRUE(runUntil(loop, [&] { return at("screen discover").x >= 0; }));

  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  const ui::Offset library = at("Library");
  ASSERT_GE(library.x, 0);
  x.moveTo(window, static_cast<int>(library.x), static_cast<int>(library.y));
  x.button(true);
  x.button(false);
  ASSERT_TRUE(XInput::waitQueued(window, {XInput::Kind::Press, XInput::Kind::Release}));
  host->requestFrame();
  EXPECT_TRUE(runUntil(loop, [&] { return at("screen library").x >= 0; }));
  EXPECT_LT(at("screen discover").x, 0);
  host.reset();
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
