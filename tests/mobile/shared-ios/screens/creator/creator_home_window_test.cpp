// The dashboard in a real window over the real composition root against the devserver:
// it loads, draws the studio's data, keeps a screenshot and answers a person's click.

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"
#include "tests/mobile/shared-ios/app/light_english_surface.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;

// The loop is declared before the graph and the window, so it outlives both. Nothing moves on
// unless runUntil turns it, hence each wait goes through that call.
TEST(CreatorHomeWindow, TheDashboardWithTheStudiosDataAndAClickOnTheHerosButton) {
  ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  testing::AppGraphFixture fixture;
  platform::async::MainLoop loop;
  auto graph = fixture.signedInOn(loop, "com.talvora.creator", "Creator", "creator@x.test");
  ASSERT_NE(graph, nullptr);

  std::unique_ptr<ui::WindowHost> window;
  // A returned reason means no window could be opened, which skips the test instead of failing it.
  if (auto why = ui::testing::openHost(window, loop.executor(), {.title = "Talvora creator", .density = 1}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  int opened = 0;
  window->setContent(
      [&] { testing::LightEnglishSurface([&] { CreatorHomeScreen(graph->session(), [&opened] { ++opened; }); }); });
  auto at = [&](const std::string& text) { return centreOf(window->composition().rootNode(), text); };
  // A negative x stands for text not found. Waiting for the pending frame as well keeps the
  // screenshot from catching a half-updated window.
  ASSERT_TRUE(runUntil(loop, [&] { return at("The Lantern Keep").x >= 0 && !window->composition().needsFrame(); }));
  EXPECT_GE(at("1000").x, 0);
  const std::uint64_t drawn = window->framesDrawn();
  // Either a newer frame has been drawn or none is due; a settled screen passes at once.
  EXPECT_TRUE(runUntil(loop, [&] { return window->framesDrawn() > drawn || !window->composition().needsFrame(); }));

  const std::filesystem::path shot = ui::testing::snapshotDir() / "creator_dashboard_window.png";
  ASSERT_TRUE(window->saveScreenshot(shot.string()));
  // A rough lower bound in bytes to show that the file holds a real picture.
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);

  SDL_Window* sdl = newestWindow();
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(ui::testing::Pointer(x, loop, *window, sdl).click("Continue writing"));
  // The click comes in as a window event, so the callback runs only once the loop has handled it.
  EXPECT_TRUE(runUntil(loop, [&] { return opened == 1; }));
  // The window goes first because its content reads the graph's session.
  window.reset();
  graph.reset();
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
