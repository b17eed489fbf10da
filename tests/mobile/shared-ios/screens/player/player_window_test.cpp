// The player in a real window, mid-scene: the stage with its layers and caption, a person's
// click on the story's pause (which posts the checkpoint at once), and a screenshot of the
// window for review.

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/player/player_screen.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/window/window_host.hpp"
#include "player_fixture.hpp"
#include "player_scenes.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

// SDL's video subsystem stays up for the process (see the toolkit's window tests).
[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

using ui::testing::newestWindow;
using ui::testing::runFor;
using ui::testing::runUntil;

// The centre of the node that assistive technology reads as description, in window pixels.
ui::Offset centreOfDescription(ui::LayoutNode& root, const std::string& description) {
  std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
  while (!stack.empty()) {
    ui::SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto& d : n.config.contentDescription)
      if (d == description) return {(n.bounds.left + n.bounds.right) / 2, (n.bounds.top + n.bounds.bottom) / 2};
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return {-1, -1};
}

TEST(PlayerWindow, MidSceneAClickPausesTheStoryAndPostsTheCheckpoint) {
  ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  platform::async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> window;
  if (auto why = ui::testing::openHost(window, loop.executor(), {.title = "Talvora player", .density = 1}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  testing::StagePictures pictures;
  testing::addScenePictures(pictures);
  testing::PlayerAppSession session;
  session.prepare = [](testing::FakeSessionTransport& t) { testing::serveScene(t, {"Fog."}); };
  const UiPlayerRoute route{"sess-1", "The Harbour"};
  window->setContent([&] {
    TalvoraTheme(true, [&] {
      ui::CompositionLocalProvider(
          {ui::LocalLocale.provides(ui::Locale{"en"}), platform::image::LocalImageLoader.provides(pictures.loader)},
          [&] {
            PlayerScreen(
                route, session, 1, 0, [] {}, [] {});
          });
    });
  });
  auto pauseAt = [&] { return centreOfDescription(window->composition().rootNode(), "Pause"); };
  ASSERT_TRUE(runUntil(loop, [&] { return !session.controllers.empty() && session.preferencesCalls == 1; }));
  testing::seed(*session.controllers.back(), testing::midScene());
  ASSERT_TRUE(runUntil(loop, [&] { return pauseAt().x >= 0; }));
  // Let the pictures arrive and the story play a little.
  runFor(loop, std::chrono::milliseconds(600));
  EXPECT_TRUE(session.controllers.back()->state().value().playback.playing);

  const std::filesystem::path shot = ui::testing::snapshotDir() / "player_mid_scene_window.png";
  ASSERT_TRUE(window->saveScreenshot(shot.string()));
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);

  const std::size_t saves = session.transport().count("savePlaybackCheckpoint");
  SDL_Window* sdl = newestWindow();
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(ui::testing::Pointer(x, loop, *window, sdl).clickAt(pauseAt()));
  EXPECT_TRUE(runUntil(loop, [&] { return session.controllers.back()->state().value().playback.paused; }));
  EXPECT_TRUE(runUntil(loop, [&] { return session.transport().count("savePlaybackCheckpoint") > saves; }));
  // The save runs on after its call is recorded: let it end before the loop goes, or its
  // frame outlives the loop.
  runFor(loop, std::chrono::milliseconds(300));
  window.reset();
  runFor(loop, std::chrono::milliseconds(100));
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
