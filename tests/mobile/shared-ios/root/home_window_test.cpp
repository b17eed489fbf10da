// The signed-in home in a real window under a person's clicks: a tab button of the row.

#include <gtest/gtest.h>

#include <SDL.h>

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
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora home", .density = 2}))
    GTEST_SKIP() << *why;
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
  ASSERT_TRUE(ui::testing::Pointer(x, loop, *host, window).click("Library"));
  EXPECT_TRUE(runUntil(loop, [&] { return at("screen library").x >= 0; }));
  EXPECT_LT(at("screen discover").x, 0);
  host.reset();
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
