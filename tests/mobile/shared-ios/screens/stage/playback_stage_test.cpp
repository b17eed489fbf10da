/*
 * Drives the story playback stage in a UI test host and checks what it shows, what it asks of its
 * host and how it treats media. The fixture composes the stage with in-memory pictures and a
 * recording media engine, and its callbacks append plain strings to a shared list. A test changes
 * a copy of the session state, writes it back with setValue and advances the clock before it looks
 * at nodes, logs or pixels; without that step it would look at the previous frame. The callbacks
 * record and never touch the state, so labels change only when a test changes the state itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mobile/shared-ios/screens/stage/ios_player_content_padding.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/media/testing/recording_media_engine.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/screens/stage/harbour_scene.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_fixtures.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_pictures.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::CinematicScene;
using feature::session::SceneLayer;
using feature::session::StoryPlaybackMode;
using testing::playingState;
using ui::testing::UiTest;

const std::string kFirst = "https://cdn.example/first.png";
const std::string kSecond = "https://cdn.example/second.png";

// What the stage asked of its host, in order.
struct Calls {
  std::vector<std::string> seen;
  void operator()(std::string what) { seen.push_back(std::move(what)); }
};

class PlaybackStageTest : public ::testing::Test {
 protected:
  // Both flat pictures fill the frame with one colour, so a single pixel tells which image is
  // drawn.
  PlaybackStageTest() {
    testing::addHarbourPictures(pictures);
    pictures.add(kFirst, testing::picture(8, 8, [](int, int) { return 0x3060c0u; }));
    pictures.add(kSecond, testing::picture(8, 8, [](int, int) { return 0xc06030u; }));
    // The delay leaves a window in which a new image has been requested but has not arrived; the
    // image test looks into it at 50 ms.
    pictures.fetcher->delayMillis = 100;
  }

  // Composes the stage with a fresh engine and lets it settle. Calling it again on the same test
  // replaces the content, while the calls list carries on. The locale sets the layout direction
  // inside the composition only; a test that needs the host itself to be right to left must also
  // say so in its options.
  void show(UiTest& test, const ui::MutableState<feature::session::SessionUiState>& state,
            const std::string& locale = "en", bool dark = true) {
    engine = std::make_shared<platform::media::testing::RecordingMediaEngine>(test.executor());
    // Captured by value because the content runs again on later state changes, after show has
    // returned and its reference parameters are gone.
    test.setContent([=, this] {
      ui::CompositionLocalProvider(
          {platform::image::LocalImageLoader.provides(pictures.loader),
           platform::media::LocalMediaEngine.provides(engine), ui::LocalLocale.provides(ui::Locale{locale}),
           ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(locale))},
          [&] {
            TalvoraTheme(dark, [&] {
              // The callbacks hold their own shared pointer to the one list, so a test empties the
              // list with seen.clear() rather than replacing the pointer, which composed callbacks
              // would not notice.
              auto calls = this->calls;
              IosStoryPlaybackStage(
                  state.value(), [calls] { (*calls)("pause"); }, [calls] { (*calls)("resume"); },
                  [calls] { (*calls)("previous"); }, [calls] { (*calls)("next"); },
                  [calls](float speed) { (*calls)("speed " + playbackSpeedText(speed)); },
                  [calls](StoryPlaybackMode mode) {
                    (*calls)(mode == StoryPlaybackMode::TapToAdvance ? "mode manual" : "mode automatic");
                  },
                  speedAndModeEnabled, audioControlsEnabled, audioOn, [calls] { (*calls)("audio"); },
                  [calls] { (*calls)("open transcript"); }, [calls] { (*calls)("close transcript"); },
                  [calls] { (*calls)("skip"); }, ui::Modifier().fillMaxSize(),
                  [calls](const feature::session::SessionUiState&, const std::function<void()>& onDismiss) {
                    ui::Text("Transcript sheet", {.modifier = ui::Modifier().clickable(onDismiss)});
                  });
            });
          });
    });
    // Longer than the 100 ms fetch delay, so the first image is in place when show returns.
    test.advanceTimeBy(300);
  }

  testing::StagePictures pictures;
  std::shared_ptr<platform::media::testing::RecordingMediaEngine> engine;
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  // Plain fields, not observable state: changing one does not recompose the stage, so a test sets
  // them and calls show again.
  bool speedAndModeEnabled = true, audioControlsEnabled = true, audioOn = true;
};

TEST_F(PlaybackStageTest, CaptionOfTheCueBeingToldOverTheOneBefore) {
  UiTest test;
  auto state = ui::mutableStateOf(playingState());
  show(test, state);
  // The active cue is announced politely, with its speaker when it has one.
  auto caption = test.onNodeWithContentDescription("A bell rings twice.");
  caption.assertExists();
  EXPECT_EQ(caption.config().liveRegion, ui::LiveRegion::Polite);
  // The dimmed line is drawn but hidden from assistive technology.
  EXPECT_FALSE(test.onNodeWithText("The harbour sleeps under the fog.").exists());

  // A copy: edits to it reach the stage only through setValue.
  auto s = state.value();
  s.playback.cueIndex = 2;
  state.setValue(s);
  test.advanceTimeBy(16);
  test.onNodeWithContentDescription("Mara: Who goes there?").assertExists();
  // The speaker line is upper case (read as part of the description, not on its own).
  EXPECT_FALSE(test.onNodeWithText("MARA").exists());

  // No cue is being told, so no node at all may remain a live region.
  s.playback.cueIndex = -1;
  state.setValue(s);
  test.advanceTimeBy(16);
  EXPECT_FALSE(
      test.onNode([](const ui::SemanticsNode& n) { return n.config.liveRegion.has_value(); }, "live").exists());
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(PlaybackStageTest, StreamedTextTakesTheCaptionAndHoldsTheCueButtons) {
  UiTest test;
  auto state = ui::mutableStateOf(
      testing::streaming(playingState(), {testing::streamedBlock(0, "Stay back. The tide is turning", "", "Mara")}));
  show(test, state);
  auto label = test.onNodeWithText("The story is being written…");
  label.assertExists();
  EXPECT_EQ(label.config().liveRegion, ui::LiveRegion::Polite);
  // While text streams, the speaker line can be found as a node of its own, unlike in a cue's
  // caption, where it is only part of the description.
  test.onNodeWithText("MARA").assertExists();
  test.onNodeWithText("The tide is turning").assertExists();
  // The label ends above the speaker line; half a dp allows for rounding.
  EXPECT_LT(label.boundsDp().bottom, test.onNodeWithText("MARA").boundsDp().top + 0.5f);
  // These buttons act on cues, so they wait until the text is complete. The controls checked after
  // them do not depend on a cue and stay usable.
  for (const char* d : {"Previous", "Pause", "Next", "Skip scene"})
    test.onNodeWithContentDescription(d).assertIsNotEnabled();
  for (const char* d : {"Narration", "Transcript"}) test.onNodeWithContentDescription(d).assertIsEnabled();
  test.onNodeWithText("Speed 1×").assertIsEnabled();
}

TEST_F(PlaybackStageTest, ControlsCallTheHost) {
  UiTest test;
  auto state = ui::mutableStateOf(playingState());
  show(test, state);
  test.onNodeWithContentDescription("Pause").performClick();
  test.onNodeWithContentDescription("Previous").performClick();
  test.onNodeWithContentDescription("Next").performClick();
  test.onNodeWithContentDescription("Narration").performClick();
  test.onNodeWithText("Speed 1×").performClick();
  test.onNodeWithText("Automatic").performClick();
  // The last two lie beyond the stage's width: the bar scrolls to them.
  test.onNodeWithText("Speed 1×").performScrollBy({300, 0});
  test.advanceTimeBy(500);  // the wheel glides
  test.onNodeWithContentDescription("Transcript").performClick();
  test.onNodeWithContentDescription("Skip scene").performClick();
  // One entry for each click, in click order. The speed button asks for the step after the current
  // one, here 1.25 after 1, and the mode button asks for the other mode.
  EXPECT_EQ(calls->seen, (std::vector<std::string>{"pause", "previous", "next", "audio", "speed 1.25", "mode manual",
                                                   "open transcript", "skip"}));
  calls->seen.clear();

  // Paused at the first cue, speed 2, manual: resume; previous ignores presses.
  auto s = state.value();
  s.playback.cueIndex = 0;
  s.playback.paused = true;
  s.playback.playing = false;
  // At speed 2 the next press wraps round to 0.5.
  s.playback.preferences = {2.0f, StoryPlaybackMode::TapToAdvance};
  state.setValue(s);
  test.advanceTimeBy(16);
  test.onNodeWithText("Speed 2×").performScrollBy({-300, 0});  // the bar kept its position
  test.advanceTimeBy(500);
  test.onNodeWithContentDescription("Play").performClick();
  // The click is made although the button is disabled; the list below, without a "previous", shows
  // that it had no effect.
  test.onNodeWithContentDescription("Previous").assertIsNotEnabled().performClick();
  test.onNodeWithText("Speed 2×").performClick();
  test.onNodeWithText("Manual").performClick();
  EXPECT_EQ(calls->seen, (std::vector<std::string>{"resume", "speed 0.5", "mode automatic"}));
  calls->seen.clear();

  // The host's switches: speed, mode and narration off; the muted glyph.
  speedAndModeEnabled = audioControlsEnabled = audioOn = false;
  // The state still holds speed 2 and manual mode, hence the labels looked up next.
  show(test, state);
  test.onNodeWithText("Speed 2×").assertIsNotEnabled();
  test.onNodeWithText("Manual").assertIsNotEnabled();
  auto audio = test.onNodeWithContentDescription("Narration");
  audio.assertIsNotEnabled();
  EXPECT_EQ(audio.text(), std::vector<std::string>{"🔇"});

  // The transcript sheet is there exactly while the playback has it open.
  EXPECT_FALSE(test.onNodeWithText("Transcript sheet").exists());
  s.playback.transcriptOpen = true;
  state.setValue(s);
  test.advanceTimeBy(16);
  test.onNodeWithText("Transcript sheet").performClick();
  EXPECT_EQ(calls->seen, std::vector<std::string>{"close transcript"});
}

// The bar's controls in their order from the bar's start: 2 dp apart, 6 dp in from its ends
// and 4 dp above and below, the cue buttons at the text button's minimum size.
TEST_F(PlaybackStageTest, TheBarsControlsSitTwoPointsApartInsideItsPadding) {
  for (const std::string locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    const bool rtl = locale == "ar";
    UiTest test({.layoutDirection = rtl ? ui::LayoutDirection::Rtl : ui::LayoutDirection::Ltr});
    auto state = ui::mutableStateOf(playingState());
    show(test, state, locale);
    // Collects the clickable nodes below 700 dp, converts their pixel bounds to dp at density 3
    // and sorts them from the bar's start: by rising left edge, or falling in right to left. Index
    // 0 is thus the first control in both directions.
    auto controls = [&] {
      auto nodes = test.allNodes([](const ui::SemanticsNode& n) { return n.config.onClick && n.bounds.top > 700 * 3; });
      std::vector<ui::Rect> out;
      for (const auto& n : nodes)
        out.push_back({n.bounds.left / 3, n.bounds.top / 3, n.bounds.right / 3, n.bounds.bottom / 3});
      std::sort(out.begin(), out.end(),
                [rtl](const ui::Rect& a, const ui::Rect& b) { return rtl ? a.left > b.left : a.left < b.left; });
      return out;
    };
    auto bar = controls();
    // Stops here on a wrong count, since the checks below index the list and use its ends.
    ASSERT_EQ(bar.size(), 8u) << test.semanticsTree();
    for (std::size_t i = 0; i < bar.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(bar[i].bottom, 844 - 4, 0.5);
      EXPECT_NEAR(bar[i].height(), 40, 0.5);
      // Controls 4 and 5 are exempt from the fixed width only; their height, bottom edge and gaps
      // are still checked.
      if (i < 4 || i > 5) {
        EXPECT_NEAR(bar[i].width(), 58, 0.5);  // the cue buttons
      }
      if (i > 0) {
        // Left to right, a first control from 6 to 64 puts the next one at 66. Mirrored on 390 dp,
        // the first spans 326 to 384 and the next ends at 324.
        EXPECT_NEAR(rtl ? bar[i - 1].left - bar[i].right : bar[i].left - bar[i - 1].right, 2, 0.5);
      }
    }
    EXPECT_NEAR(rtl ? 390 - bar.front().right : bar.front().left, 6, 0.5);
    // At its far end the last control sits as far in.
    test.onNodeWithText("‹").performScrollBy({rtl ? -1000.0f : 1000.0f, 0});
    test.advanceTimeBy(500);
    // Measured again, because the earlier list holds the positions from before the scroll.
    bar = controls();
    ASSERT_EQ(bar.size(), 8u);
    EXPECT_NEAR(rtl ? bar.back().left : 390 - bar.back().right, 6, 0.5);
    test.saveSnapshot("stage_bar_end_" + locale);
  }
}

TEST_F(PlaybackStageTest, VideoPlaysWhileTheStagePlays) {
  UiTest test;
  auto s = playingState();
  s.media.turnAudio.videoUrl = "https://cdn.example/loop.mp4";
  auto state = ui::mutableStateOf(s);
  show(test, state);
  // The media engine's log; this local hides the fixture's list of host calls.
  const auto calls = engine->take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "queuePlayer1 playImmediatelyAtRate 1"), calls.end());
  // Each edit alone must stop the video. It is applied to a fresh copy of the playing state, so
  // the edits do not add up.
  for (auto edit : std::vector<void (*)(feature::session::SessionUiState&)>{
           [](auto& st) { st.playback.paused = true; }, [](auto& st) { st.playback.completed = true; },
           [](auto& st) { st.playback.transcriptOpen = true; }}) {
    auto next = s;
    edit(next);
    state.setValue(next);
    test.advanceTimeBy(16);
    const auto paused = engine->take();
    EXPECT_NE(std::find(paused.begin(), paused.end(), "queuePlayer1 setRate 0"), paused.end());
    // Back to playing, so that the next edit is again a change from playing to stopped.
    state.setValue(s);
    test.advanceTimeBy(16);
    // Discards what the restart logged, leaving the next round only its own calls.
    engine->take();
  }
}

TEST_F(PlaybackStageTest, TheLastImageStaysUntilTheNextHasLoaded) {
  ui::testing::UiTestOptions o;
  o.width = ui::Dp(200);
  o.height = ui::Dp(400);
  // Density 1 makes dp and pixels the same, so the coordinates below can be read directly.
  o.density = 1;
  UiTest test(o);
  auto s = playingState();
  s.playback.cues = {};  // no caption over the picture
  s.playback.cueIndex = -1;
  s.media.turnAudio.sceneImageUrl = kFirst;
  auto state = ui::mutableStateOf(s);
  show(test, state);
  // Centred across the width but near the top; the mask drops alpha and leaves the colour.
  const auto centre = [&] { return test.render().pixel(100, 20) & 0x00ffffffu; };
  EXPECT_EQ(centre(), 0x3060c0u);
  // A new image: the old one until the new one has loaded, then the new one.
  s.media.turnAudio.sceneImageUrl = kSecond;
  state.setValue(s);
  // Half the fetch delay: the second image is still on its way.
  test.advanceTimeBy(50);
  EXPECT_EQ(centre(), 0x3060c0u);
  test.advanceTimeBy(300);
  EXPECT_EQ(centre(), 0xc06030u);
  // A scene with no image at all keeps the last one; a failing one never replaces it.
  s.media.turnAudio.sceneImageUrl = std::nullopt;
  state.setValue(s);
  test.advanceTimeBy(300);
  EXPECT_EQ(centre(), 0xc06030u);
  // This address was never added to the pictures, so the load fails.
  s.media.turnAudio.sceneImageUrl = "https://cdn.example/missing.png";
  state.setValue(s);
  test.advanceTimeBy(300);
  EXPECT_EQ(centre(), 0xc06030u);
  // Layers take the picture's place; the single image is not drawn under them.
  CinematicScene scene;
  // Half of 200 is 100 pixels, which leaves room beside the layer: x = 20 lies there, x = 100 on
  // the layer.
  scene.layers = {SceneLayer{.imageUrl = kFirst, .widthRatio = 0.5f}};
  s.media.scene = scene;
  state.setValue(s);
  test.advanceTimeBy(300);
  // Had the last single image still been drawn underneath, its orange 0xc06030 would show here.
  EXPECT_EQ(test.render().pixel(20, 20) & 0x00ffffffu, 0x0b0a10u);  // the default tint beside the narrow layer
  EXPECT_EQ(test.render().pixel(100, 100) & 0x00ffffffu, 0x3060c0u);
}

TEST_F(PlaybackStageTest, SnapshotsMidScene) {
  for (const char* locale : {"en", "ar"}) {
    for (bool dark : {false, true}) {
      UiTest test;
      auto state = ui::mutableStateOf(testing::harbourMidScene());
      show(test, state, locale, dark);
      test.advanceTimeBy(300);
      // The name carries locale and theme, such as stage_mid_scene_ar_dark, so that the four
      // snapshots do not overwrite each other.
      test.saveSnapshot(std::string("stage_mid_scene_") + locale + (dark ? "_dark" : "_light"));
      // The tint at the top is the moonlit one under the sky; the caption sits above the bar.
      EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
    }
  }
  // The streamed caption, for the eye.
  UiTest test;
  auto state = ui::mutableStateOf(testing::streaming(
      testing::harbourMidScene(),
      {testing::streamedBlock(
          0, "The lantern swings once, and the water answers with a low, patient knock against the hull.")}));
  show(test, state);
  test.saveSnapshot("stage_streaming_en_dark");
}

// With insets 44 and 0 and an extra of 16, the content runs from 60 to 374 of 390 dp; with 0, 20
// and 12 it runs from 12 to 358.
TEST(PlayerContentPadding, SideInsetsThenTheExtraOnBothSides) {
  for (const auto& [left, right, extra] :
       std::vector<std::tuple<float, float, float>>{{0, 0, 16}, {44, 0, 16}, {0, 20, 12}}) {
    UiTest test;
    // The top and bottom insets are set as well, so that padding which wrongly took them in would
    // push the content down and fail the check on its top.
    test.setInsets({.systemBars = {ui::Dp(left), ui::Dp(47), ui::Dp(right), ui::Dp(34)}});
    // The init-capture turns extra, a structured binding, into an ordinary variable, as some
    // compilers do not let a lambda capture a binding directly.
    test.setContent([&, extra = extra] {
      ui::Column(ui::Modifier().fillMaxSize(), [&] {
        ui::Box(iosPlayerHorizontalContentPadding(ui::Modifier().fillMaxWidth(), ui::Dp(extra)),
                [&] { ui::Box(ui::Modifier().fillMaxWidth().height(ui::Dp(10)).testTag("content")); });
      });
    });
    // The box fills the width it is given, so its edges are the inner edges of the padding.
    const ui::Rect r = test.onNodeWithTag("content").boundsDp();
    EXPECT_NEAR(r.left, left + extra, 0.5f);
    EXPECT_NEAR(r.right, 390 - right - extra, 0.5f);
    EXPECT_NEAR(r.top, 0, 0.5f);  // nothing above
  }
}

}  // namespace
}  // namespace talvora::shared::ios
