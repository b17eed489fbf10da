#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/mobile/shared-ios/screens/stage/harbour_scene.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

namespace async = ::talvora::platform::async;
using feature::session::SessionUiState;
using ui::testing::boundsOfText;
using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;

// The stage in a window of its own; the host applies pause, next and skip to the state as
// the player screen does, and notes every action.
struct StageWindow {
  ui::testing::XInput x;
  async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  testing::StagePictures pictures;
  ui::MutableState<SessionUiState> state;
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  SDL_Window* window = nullptr;
  std::optional<ui::testing::Pointer> pointer;

  explicit StageWindow(SessionUiState start) : state(ui::mutableStateOf(std::move(start))) {
    testing::addHarbourPictures(pictures);
  }
  ~StageWindow() {
    host.reset();
    ui::setResourceRoot({});
  }

  // Why no window could open, when none did.
  std::optional<std::string> open(const std::string& locale, float density) {
    if (!x.ok()) return "no X display with the test extension";
    if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora stage", .density = density}))
      return why;
    ui::setResourceRoot(resources::bundleDirectory());
    host->setContent([this, locale] {
      ui::CompositionLocalProvider(
          {platform::image::LocalImageLoader.provides(pictures.loader), ui::LocalLocale.provides(ui::Locale{locale}),
           ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(locale))},
          [&] { TalvoraTheme(true, [&] { content(); }); });
    });
    window = newestWindow();
    if (!window) return "no window";
    pointer.emplace(x, loop, *host, window);
    return std::nullopt;
  }
  // Once the bar is there.
  [[nodiscard]] bool shows() {
    return runUntil(loop, [&] { return bounds("☰").has_value(); });
  }

  ui::Offset at(const std::string& text) { return centreOf(host->composition().rootNode(), text); }
  std::optional<ui::Rect> bounds(const std::string& text) { return boundsOfText(host->composition().rootNode(), text); }
  bool called(const std::string& what) const { return std::count(calls->begin(), calls->end(), what) > 0; }

 private:
  void content() {
    auto note = [calls = calls](std::string what) { calls->push_back(std::move(what)); };
    auto step = [state = state, note](const std::string& what) mutable {
      note(what);
      SessionUiState s = state.peek();
      ++s.playback.cueIndex;
      state.setValue(s);
    };
    IosStoryPlaybackStage(
        state.value(),
        [s = state, note]() mutable {
          note("pause");
          SessionUiState next = s.peek();
          next.playback.paused = true;
          next.playback.playing = false;
          s.setValue(next);
        },
        [note] { note("resume"); }, [note] { note("previous"); }, [step]() mutable { step("next"); },
        [note](float) { note("speed"); }, [note](feature::session::StoryPlaybackMode) { note("mode"); }, true, true,
        true, [note] { note("audio"); }, [note] { note("open transcript"); }, [note] { note("close transcript"); },
        [step]() mutable { step("skip"); }, ui::Modifier().fillMaxSize());
  }
};

// A person pauses the story and steps to the next cue with the pointer.
TEST(StageWindow, PauseAndNextUnderRealClicks) {
  auto start = testing::harbourMidScene();
  start.playback.cueIndex = 1;
  StageWindow w(start);
  if (auto why = w.open("en", 2)) GTEST_SKIP() << *why;
  ASSERT_TRUE(w.shows());
  ASSERT_TRUE(w.pointer->click("Ⅱ"));
  EXPECT_TRUE(runUntil(w.loop, [&] { return w.at("▶").x >= 0; }));
  EXPECT_TRUE(w.state.peek().playback.paused);
  ASSERT_TRUE(w.pointer->click("›"));
  EXPECT_TRUE(runUntil(w.loop, [&] { return w.state.peek().playback.cueIndex == 2; }));
  // The frame on screen, for a person to look at.
  ui::testing::runFor(w.loop, std::chrono::milliseconds(300));
  EXPECT_TRUE(w.host->saveScreenshot((ui::testing::snapshotDir() / "stage_window.png").string()));
}

// At a phone's width the bar is wider than the stage and its last controls lie past the far
// edge: a drag that starts on a button takes the bar sideways without pressing it, the
// transcript and skip buttons work where it brought them, the bar stays there while the
// stage changes, and the wheel takes it back and forth. Right to left, the bar starts at the
// right and runs to the left.
TEST(StageWindow, TheControlsBarScrollsSidewaysToItsLastControls) {
  for (const std::string locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    const bool rtl = locale == "ar";
    StageWindow w(testing::harbourMidScene());
    if (auto why = w.open(locale, 1)) GTEST_SKIP() << *why;
    ASSERT_TRUE(w.shows());
    const float width = w.host->sizePx().width;
    auto shown = [&](const std::string& glyph) {
      const auto b = w.bounds(glyph);
      return b && b->left >= 0 && b->right <= width;
    };
    const ui::Rect first = w.bounds("‹").value();
    EXPECT_TRUE(shown("‹"));
    EXPECT_FALSE(shown("☰"));
    EXPECT_FALSE(shown("…"));

    // Toward the start edge: the content moves with the pointer and its far end comes in.
    const ui::Offset from = w.at("›");
    const float reach = width * 0.8f;
    ASSERT_TRUE(w.pointer->drag(from, {from.x + (rtl ? reach : -reach), from.y}));
    EXPECT_TRUE(runUntil(w.loop, [&] { return shown("☰") && shown("…"); }));
    EXPECT_TRUE(w.calls->empty()) << w.calls->front();  // the drag pressed nothing
    EXPECT_EQ(w.state.peek().playback.cueIndex, 2);

    ASSERT_TRUE(w.pointer->click("☰"));
    EXPECT_TRUE(runUntil(w.loop, [&] { return w.called("open transcript"); }));
    const ui::Rect transcript = w.bounds("☰").value();
    ASSERT_TRUE(w.pointer->click("…"));
    EXPECT_TRUE(runUntil(w.loop, [&] { return w.state.peek().playback.cueIndex == 3; }));
    ui::testing::runFor(w.loop, std::chrono::milliseconds(100));
    EXPECT_EQ(w.bounds("☰"), transcript);  // the new state kept the bar where it was
    EXPECT_TRUE(w.host->saveScreenshot(
        (ui::testing::snapshotDir() / ("stage_bar_scrolled_" + locale + "_window.png")).string()));

    // The wheel back toward the start (left, or right in a right-to-left layout), then on.
    const ui::Offset middle{width / 2, w.at("☰").y};
    ASSERT_TRUE(w.pointer->wheel(middle, rtl ? 10 : -10, 0));
    EXPECT_TRUE(runUntil(w.loop, [&] { return w.bounds("‹") == first; }));
    EXPECT_FALSE(shown("…"));
    ASSERT_TRUE(w.pointer->wheel(middle, rtl ? -10 : 10, 0));
    EXPECT_TRUE(runUntil(w.loop, [&] { return shown("☰") && shown("…"); }));
    EXPECT_FALSE(shown("‹"));
  }
}

}  // namespace
}  // namespace talvora::shared::ios
