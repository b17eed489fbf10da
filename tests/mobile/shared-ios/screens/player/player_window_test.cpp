// The player in a real window, mid-scene: the stage with its layers and caption, a person's
// click on the story's pause (which posts the checkpoint at once), and a screenshot of the
// window for review.

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/player/player_screen.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/window/window_host.hpp"
#include "player_fixture.hpp"
#include "player_scenes.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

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

// The player mid-scene in a window of its own, the story playing.
struct PlayerWindow {
  ui::testing::XInput x;
  platform::async::MainLoop loop;
  testing::StagePictures pictures;
  testing::PlayerAppSession session;
  const UiPlayerRoute route{"sess-1", "The Harbour"};
  // Goes first: it shows the session.
  std::unique_ptr<ui::WindowHost> window;

  PlayerWindow() { testing::addScenePictures(pictures); }
  ~PlayerWindow() {
    window.reset();
    ui::setResourceRoot({});
  }

  // Why no window could open, when none did.
  std::optional<std::string> open(ui::Dp width) {
    if (!x.ok()) return "no X display with the test extension";
    if (auto why =
            ui::testing::openHost(window, loop.executor(), {.title = "Talvora player", .width = width, .density = 1}))
      return why;
    ui::setResourceRoot(resources::bundleDirectory());
    session.prepare = [](testing::FakeSessionTransport& t) { testing::serveScene(t, {"Fog."}); };
    window->setContent([this] {
      TalvoraTheme(true, [&] {
        ui::CompositionLocalProvider(
            {ui::LocalLocale.provides(ui::Locale{"en"}), platform::image::LocalImageLoader.provides(pictures.loader)},
            [&] {
              PlayerScreen(
                  route, session, 1, 0, [] {}, [] {});
            });
      });
    });
    return std::nullopt;
  }
  // Once the story plays mid-scene.
  [[nodiscard]] bool playing() {
    if (!runUntil(loop, [&] { return !session.controllers.empty() && session.preferencesCalls == 1; })) return false;
    testing::seed(*session.controllers.back(), testing::midScene());
    if (!runUntil(loop, [&] { return pauseAt().x >= 0; })) return false;
    // Let the pictures arrive and the story play a little.
    runFor(loop, std::chrono::milliseconds(600));
    return session.controllers.back()->state().value().playback.playing;
  }
  ui::Offset pauseAt() { return centreOfDescription(window->composition().rootNode(), "Pause"); }
  // The save runs on after its call is recorded: let it end before the loop goes, or its
  // frame outlives the loop.
  void close() {
    runFor(loop, std::chrono::milliseconds(300));
    window.reset();
    runFor(loop, std::chrono::milliseconds(100));
  }
};

TEST(PlayerWindow, MidSceneAClickPausesTheStoryAndPostsTheCheckpoint) {
  PlayerWindow p;
  if (auto why = p.open(ui::Dp(390))) GTEST_SKIP() << *why;
  ASSERT_TRUE(p.playing());
  auto& loop = p.loop;
  auto& window = p.window;
  auto& session = p.session;
  auto pauseAt = [&] { return p.pauseAt(); };
  const std::filesystem::path shot = ui::testing::snapshotDir() / "player_mid_scene_window.png";
  ASSERT_TRUE(window->saveScreenshot(shot.string()));
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);

  const std::size_t saves = session.transport().count("savePlaybackCheckpoint");
  SDL_Window* sdl = newestWindow();
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(ui::testing::Pointer(p.x, loop, *window, sdl).clickAt(pauseAt()));
  EXPECT_TRUE(runUntil(loop, [&] { return session.controllers.back()->state().value().playback.paused; }));
  EXPECT_TRUE(runUntil(loop, [&] { return session.transport().count("savePlaybackCheckpoint") > saves; }));
  p.close();
}

// At a phone's width the controls bar runs past the window's edge: a plain mouse's wheel,
// turned down over the bar, brings the transcript and skip buttons in.
TEST(PlayerWindow, AtAPhonesWidthTheWheelTakesTheControlsBarToItsLastButtons) {
  PlayerWindow p;
  if (auto why = p.open(ui::Dp(390))) GTEST_SKIP() << *why;
  ASSERT_TRUE(p.playing());
  ui::LayoutNode& root = p.window->composition().rootNode();
  const float width = p.window->sizePx().width;
  auto shown = [&](const std::string& glyph) {
    const auto b = ui::testing::boundsOfText(root, glyph);
    return b && b->left >= 0 && b->right <= width;
  };
  ASSERT_TRUE(shown("‹"));
  ASSERT_FALSE(shown("☰"));
  ASSERT_FALSE(shown("…"));
  SDL_Window* sdl = newestWindow();
  ASSERT_NE(sdl, nullptr);
  const ui::Offset bar{width / 2, ui::testing::centreOf(root, "‹").y};
  ASSERT_TRUE(ui::testing::Pointer(p.x, p.loop, *p.window, sdl).wheel(bar, 0, 10));
  EXPECT_TRUE(runUntil(p.loop, [&] { return shown("☰") && shown("…") && !shown("‹"); }));
  ASSERT_TRUE(runUntil(p.loop, [&] { return !p.window->composition().needsFrame(); }));
  EXPECT_TRUE(p.window->saveScreenshot((ui::testing::snapshotDir() / "player_bar_wheeled_390_window.png").string()));
  p.close();
}

// A click meant for skip as the scene ends: the turn area that the end brings opens above
// the controls bar, so the bar and its skip button stay under the pointer and the same spot
// never becomes "Ended" (nor anything else of the turn area). Wide enough that the whole bar
// shows.
TEST(PlayerWindow, TheControlsBarKeepsItsPlaceWhenTheSceneEnds) {
  PlayerWindow p;
  if (auto why = p.open(ui::Dp(900))) GTEST_SKIP() << *why;
  ASSERT_TRUE(p.playing());
  ui::LayoutNode& root = p.window->composition().rootNode();
  // The scene offers choices and a continue once it has played.
  const auto ending = testing::turnArea();
  auto state = testing::midScene();
  state.interaction = ending.interaction;
  testing::seed(*p.session.controllers.back(), state);
  ASSERT_TRUE(runUntil(p.loop, [&] { return ui::testing::boundsOfText(root, "…").has_value(); }));
  runFor(p.loop, std::chrono::milliseconds(200));
  const ui::Rect skip = ui::testing::boundsOfText(root, "…").value();
  const ui::Rect ended = ui::testing::boundsOfText(root, "Ended").value();
  ASSERT_TRUE(ended.top >= skip.bottom || ended.bottom <= skip.top) << "the rows overlap before the end";
  SDL_Window* sdl = newestWindow();
  ASSERT_NE(sdl, nullptr);
  ui::testing::Pointer pointer(p.x, p.loop, *p.window, sdl);
  ASSERT_TRUE(pointer.clickAt(ui::testing::centreOf(skip)));
  ASSERT_TRUE(runUntil(p.loop, [&] {
    return p.session.controllers.back()->state().value().playback.completed &&
           ui::testing::boundsOfText(root, "Take the left stair").has_value();
  }));
  runFor(p.loop, std::chrono::milliseconds(300));
  EXPECT_EQ(ui::testing::boundsOfText(root, "…"), skip);
  EXPECT_EQ(ui::testing::boundsOfText(root, "‹").value().top, skip.top);
  for (const std::string text : {"Ended", "Paused", "Take the left stair", "Call out to Mara"}) {
    const auto b = ui::testing::boundsOfText(root, text);
    ASSERT_TRUE(b) << text;
    EXPECT_FALSE(b->intersect(skip).width() > 0 && b->intersect(skip).height() > 0) << text;
  }
  // The second click of a double one lands on the skip button again, now disabled: the
  // session is not ended.
  const std::size_t ends = p.session.transport().count("end");
  ASSERT_TRUE(pointer.clickAt(ui::testing::centreOf(skip)));
  runFor(p.loop, std::chrono::milliseconds(300));
  EXPECT_EQ(p.session.transport().count("end"), ends);
  EXPECT_EQ(p.session.controllers.back()->state().value().lifecycle.sessionStatus,
            std::optional<std::string>("active"));
  EXPECT_TRUE(p.window->saveScreenshot((ui::testing::snapshotDir() / "player_scene_ended_900_window.png").string()));
  p.close();
}

}  // namespace
}  // namespace talvora::shared::ios
