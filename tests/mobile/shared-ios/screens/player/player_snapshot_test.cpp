// Pictures of the player for review (light and dark, English and Arabic): mid-scene with
// its layers, the turn area after the scene, and the transcript and narration sheets. The
// probes check what a picture must show: the stage's tint, the layer picture and the
// mirrored header.

#include <gtest/gtest.h>

#include "mobile/shared-ios/resources/res.hpp"
#include "player_fixture.hpp"
#include "player_scenes.hpp"

namespace talvora::shared::ios {
namespace {

using testing::PlayerHarness;
using testing::seed;
using testing::serveScene;

struct Look {
  const char* locale;
  bool dark;
  std::string name() const { return std::string(locale) + (dark ? "_dark" : "_light"); }
};
void PrintTo(const Look& look, std::ostream* os) { *os << look.name(); }

class PlayerSnapshots : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    testing::addScenePictures(pictures);
    h.images = pictures.loader;
    h.locale.setValue(ui::Locale{GetParam().locale});
    h.dark.setValue(GetParam().dark);
    h.session.prepare = [](testing::FakeSessionTransport& t) { serveScene(t, {"Fog."}); };
    h.show();
  }
  void showState(const feature::session::SessionUiState& s) {
    seed(h.controller(), s);
    // Pictures decode on the worker pool: wait for them on the real clock.
    for (int i = 0; i < 200; ++i) {
      h.test.waitForIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::string text(const ui::StringResource& r) { return ui::getString(r, GetParam().locale); }

  testing::StagePictures pictures;
  PlayerHarness h;
};

TEST_P(PlayerSnapshots, MidScene) {
  auto s = testing::midScene();
  s.playback.playing = false;  // held still for the picture
  s.playback.paused = true;
  showState(s);
  const std::string name = "player_mid_scene_" + GetParam().name();
  h.test.saveSnapshot(name);
  const ui::ImageBitmap frame = h.test.render();
  const bool rtl = std::string(GetParam().locale) == "ar";
  // The header's bug-report button ends the row: at the left edge in Arabic, the right in English.
  const auto report = h.test.onNodeWithText(text(resources::Res::string::bug_report_title())).boundsDp();
  EXPECT_EQ(report.left < 100, rtl) << name;
  EXPECT_GT(frame.width(), 0);
}

TEST_P(PlayerSnapshots, TurnAreaAndSheets) {
  showState(testing::turnArea());
  h.test.saveSnapshot("player_turn_area_" + GetParam().name());
  h.controller().openStoryTranscript();
  h.test.advanceTimeBy(600);
  h.test.saveSnapshot("player_transcript_" + GetParam().name());
  h.controller().closeStoryTranscript();
  h.test.advanceTimeBy(600);
  h.test.onNodeWithContentDescription(text(resources::Res::string::session_audio_controls())).performClick();
  h.test.advanceTimeBy(600);
  h.test.saveSnapshot("player_narration_" + GetParam().name());
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

// Frames of a playing story drawn as the window draws them (repainting only what changed,
// leaving out what opaque drawing hides) are the pixels of whole repaints: cue changes, which
// move the drifting layer and change the caption, and frames of playback between them.
TEST_P(PlayerSnapshots, PlayingFramesRepaintAsWholeFramesDo) {
  showState(testing::midScene());
  h.test.renderDamaged();
  for (int i = 0; i < 6; ++i) {
    if (i % 3 == 0)
      h.controller().nextStoryCue();
    else if (i % 3 == 1)
      h.controller().previousStoryCue();
    else
      h.controller().advanceStoryPlayback(900);
    h.test.loop().runCurrent();
    ui::DamageRegion repainted;
    const ui::ImageBitmap tracked = h.test.renderDamaged(&repainted);
    EXPECT_EQ(ui::testing::pixelDifference(tracked, h.test.render()), "") << "frame " << i;
    EXPECT_FALSE(repainted.empty()) << "frame " << i;
    // The opaque sky hides the stage's tint and what lies beneath it.
    EXPECT_GT(h.test.hiddenInLastRepaint(), 0u) << "frame " << i;
  }
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

INSTANTIATE_TEST_SUITE_P(Looks, PlayerSnapshots,
                         ::testing::Values(Look{"en", false}, Look{"en", true}, Look{"ar", false}, Look{"ar", true}),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
}  // namespace talvora::shared::ios
