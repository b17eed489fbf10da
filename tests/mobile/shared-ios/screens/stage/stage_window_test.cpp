#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/mobile/shared-ios/screens/stage/harbour_scene.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

// SDL's video subsystem stays up for the process (see the toolkit's window tests).
[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

namespace async = ::talvora::platform::async;
using feature::session::SessionUiState;
using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;

// A person pauses the story and steps to the next cue with the pointer; the host applies
// each action to the state as the player screen does.
TEST(StageWindow, PauseAndNextUnderRealClicks) {
  ui::testing::XInput x;
  async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora stage", .density = 2}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  testing::StagePictures pictures;
  testing::addHarbourPictures(pictures);
  auto start = testing::harbourMidScene();
  start.playback.cueIndex = 1;
  auto state = ui::mutableStateOf(start);
  host->setContent([&] {
    ui::CompositionLocalProvider(
        {platform::image::LocalImageLoader.provides(pictures.loader), ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
          TalvoraTheme(true, [&] {
            IosStoryPlaybackStage(
                state.value(),
                [state]() mutable {
                  SessionUiState s = state.peek();
                  s.playback.paused = true;
                  s.playback.playing = false;
                  state.setValue(s);
                },
                [] {}, [] {},
                [state]() mutable {
                  SessionUiState s = state.peek();
                  ++s.playback.cueIndex;
                  state.setValue(s);
                },
                [](float) {}, [](feature::session::StoryPlaybackMode) {}, true, true, true, [] {}, [] {}, [] {}, [] {},
                ui::Modifier().fillMaxSize());
          });
        });
  });
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  ASSERT_TRUE(runUntil(loop, [&] { return at("Ⅱ").x >= 0; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  ui::testing::Pointer pointer(x, loop, *host, window);
  ASSERT_TRUE(pointer.click("Ⅱ"));
  EXPECT_TRUE(runUntil(loop, [&] { return at("▶").x >= 0; }));
  EXPECT_TRUE(state.peek().playback.paused);
  ASSERT_TRUE(pointer.click("›"));
  EXPECT_TRUE(runUntil(loop, [&] { return state.peek().playback.cueIndex == 2; }));
  // The frame on screen, for a person to look at.
  ui::testing::runFor(loop, std::chrono::milliseconds(300));
  EXPECT_TRUE(host->saveScreenshot((ui::testing::snapshotDir() / "stage_window.png").string()));
  host.reset();
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
