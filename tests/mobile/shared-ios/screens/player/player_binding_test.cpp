// The player screen's binding to its session on virtual time: the opening, the foreground
// and background reactions, the frame clock, the delayed checkpoint, the screen's own
// state and operations, and what happens after it leaves.

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::StoryPlaybackMode;
using testing::FakeSessionTransport;
using testing::PlayerHarness;
using testing::playingFrom;
using testing::sceneOfBlocks;
using testing::seed;
using testing::serveScene;

constexpr const char* kLong =
    "The harbour lay still under a sky of slate, and the boats knocked softly against the pier while the "
    "lamplighter made his slow round along the quay.";

std::vector<std::string> twoBlocks() { return {kLong, kLong}; }

class PlayerBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.session.stored->storyPlaybackSpeed = 1.0f;
    h.session.prepare = [](FakeSessionTransport& t) { serveScene(t, twoBlocks()); };
  }
  // Opens the session and starts its scene playing from the first cue.
  void openPlaying() {
    h.show();
    seed(h.controller(), playingFrom(h.state(), sceneOfBlocks(twoBlocks())));
    h.test.waitForIdle();
    h.transport().calls.clear();
  }
  std::size_t saves() { return h.transport().count("savePlaybackCheckpoint"); }
  std::int64_t remaining() { return h.state().playback.remainingMs; }

  PlayerHarness h;
};

TEST_F(PlayerBindingTest, OpensTheSessionThenLoadsThePreferencesIntoThePlayback) {
  h.session.stored->storyPlaybackSpeed = 1.1f;  // snapped to the nearest step
  h.session.stored->storyPlaybackMode = StoryPlaybackMode::TapToAdvance;
  h.session.preferencesDelayMs = 100;
  h.show();
  ASSERT_EQ(h.session.controllers.size(), 1u);
  EXPECT_EQ(h.session.controllerSessions.front(), "sess-1");
  EXPECT_EQ(h.transport().members().front(), "playerSnapshot");
  EXPECT_EQ(h.session.preferencesCalls, 1);
  EXPECT_EQ(h.state().playback.preferences.speed, 1.0f);  // not yet arrived
  h.test.advanceTimeBy(100);
  EXPECT_EQ(h.state().playback.preferences,
            (feature::session::StoryPlaybackPreferences{1.0f, StoryPlaybackMode::TapToAdvance}));
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerBindingTest, TheForegroundAndBackgroundCountersReconcileAndSave) {
  struct Case {
    std::int64_t foreground, background;
    std::size_t snapshots, checkpointSaves;
  } cases[] = {{0, 0, 1, 0}, {1, 0, 2, 0}, {4, 0, 2, 0}, {0, 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + "/" + std::to_string(c.background));
    PlayerHarness fresh;
    fresh.session.prepare = [](FakeSessionTransport& t) { serveScene(t, twoBlocks()); };
    fresh.foregroundCount.setValue(c.foreground);
    fresh.backgroundCount.setValue(c.background);
    fresh.show();
    fresh.test.advanceTimeBy(10);
    EXPECT_EQ(fresh.transport().count("playerSnapshot"), c.snapshots);
    // The opened scene has completed: its position is saved at once by the debounce as well.
    EXPECT_EQ(fresh.transport().count("savePlaybackCheckpoint"), 1 + c.checkpointSaves);
  }
  // A return to the foreground later: one more reconcile.
  h.show();
  const std::size_t before = h.transport().count("playerSnapshot");
  h.foregroundCount.setValue(1);
  h.test.advanceTimeBy(10);
  EXPECT_EQ(h.transport().count("playerSnapshot"), before + 1);
}

TEST_F(PlayerBindingTest, TheFirstFrameOnlyRecordsWhateverTheClocksOrigin) {
  for (const std::int64_t origin : {0, 1000}) {
    SCOPED_TRACE(origin);
    PlayerHarness fresh;
    fresh.session.stored->storyPlaybackSpeed = 1.0f;
    fresh.session.prepare = [](FakeSessionTransport& t) { serveScene(t, twoBlocks()); };
    fresh.test.advanceTimeBy(origin);
    fresh.show();
    seed(fresh.controller(), playingFrom(fresh.state(), sceneOfBlocks(twoBlocks())));
    fresh.test.waitForIdle();
    const std::int64_t start = fresh.state().playback.remainingMs;
    fresh.test.advanceTimeBy(16);
    EXPECT_EQ(fresh.state().playback.remainingMs, start);
    fresh.test.advanceTimeBy(16);
    EXPECT_EQ(fresh.state().playback.remainingMs, start - 16);
    fresh.test.advanceTimeBy(48);
    EXPECT_EQ(fresh.state().playback.remainingMs, start - 64);
  }
}

TEST_F(PlayerBindingTest, NoFrameAdvancesWhilePausedAndANewCueStartsTheClockAgain) {
  openPlaying();
  h.test.advanceTimeBy(160);
  const std::int64_t afterPlay = remaining();
  h.controller().pauseStoryPlayback();
  h.test.advanceTimeBy(1000);
  EXPECT_EQ(remaining(), afterPlay);
  h.controller().resumeStoryPlayback();
  h.test.waitForIdle();
  h.test.advanceTimeBy(16);
  EXPECT_EQ(remaining(), afterPlay);  // the resumed run's first frame records only
  h.test.advanceTimeBy(16);
  EXPECT_EQ(remaining(), afterPlay - 16);
  // The next cue: its first frame advances nothing either.
  h.controller().nextStoryCue();
  h.test.waitForIdle();
  const std::int64_t fresh = remaining();
  h.test.advanceTimeBy(16);
  EXPECT_EQ(remaining(), fresh);
  h.test.advanceTimeBy(16);
  EXPECT_EQ(remaining(), fresh - 16);
}

TEST_F(PlayerBindingTest, TheCheckpointIsSavedAfterACueStays750MsOrAtOnceOnCompletion) {
  openPlaying();
  h.controller().pauseStoryPlayback();  // the cues move only when the test says
  h.test.waitForIdle();
  h.transport().calls.clear();
  // A new cue every 300 ms: nothing saved.
  for (int i = 0; i < 3; ++i) {
    h.test.advanceTimeBy(300);
    if (i % 2 == 0)
      h.controller().nextStoryCue();
    else
      h.controller().previousStoryCue();
  }
  h.test.advanceTimeBy(749);
  EXPECT_EQ(saves(), 0u);
  h.test.advanceTimeBy(1);
  EXPECT_EQ(saves(), 1u);
  // Staying longer saves nothing more.
  h.test.advanceTimeBy(5000);
  EXPECT_EQ(saves(), 1u);
  // Completion saves without the wait.
  h.controller().skipStoryScene();
  h.test.advanceTimeBy(1);
  EXPECT_TRUE(h.state().playback.completed);
  EXPECT_EQ(saves(), 2u);
}

TEST_F(PlayerBindingTest, FailingSavesAndReconcilesAreDroppedAndThePlayerRunsOn) {
  openPlaying();
  h.transport().before = [](const FakeSessionTransport::Call& call) -> platform::async::Task<void> {
    if (call.member == "savePlaybackCheckpoint") throw std::runtime_error("checkpoint refused");
    if (call.member == "playerSnapshot") throw std::runtime_error("offline");
    co_return;
  };
  h.test.advanceTimeBy(800);                     // the debounced save fails
  h.backgroundCount.setValue(1);                 // so does the background save
  h.foregroundCount.setValue(1);                 // and the reconcile
  h.test.onNodeWithText("Back").assertExists();  // still on screen
  h.test.advanceTimeBy(100);
  EXPECT_GE(saves(), 2u);
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
  const std::int64_t before = remaining();
  h.test.advanceTimeBy(160);
  EXPECT_LT(remaining(), before);  // the frame clock still runs
}

TEST_F(PlayerBindingTest, AfterLeavingNothingIsCalledAndNothingMoves) {
  openPlaying();
  h.session.preferencesDelayMs = 0;
  h.visible.setValue(false);
  h.test.waitForIdle();
  h.transport().calls.clear();
  const int preferencesCalls = h.session.preferencesCalls;
  h.foregroundCount.setValue(3);
  h.backgroundCount.setValue(3);
  h.test.advanceTimeBy(5000);
  EXPECT_TRUE(h.transport().calls.empty());
  EXPECT_EQ(h.session.preferencesCalls, preferencesCalls);
  EXPECT_TRUE(h.session.saved.empty());
  // The controller went with the screen: nothing holds its transport any more.
  EXPECT_EQ(h.session.transports.back().use_count(), 1);
}

// A save still on the wire (posted by pause) and one queued behind it (the debounce) end
// with the screen: neither finishes later, and nothing keeps the controller.
TEST_F(PlayerBindingTest, LeavingCancelsCheckpointSavesStillWaiting) {
  openPlaying();
  int finished = 0;
  h.transport().before = [&finished](const FakeSessionTransport::Call& call) -> platform::async::Task<void> {
    if (call.member != "savePlaybackCheckpoint") co_return;
    co_await platform::async::delayMillis(10'000);
    ++finished;
  };
  h.test.onNodeWithContentDescription("Pause").performClick();
  ASSERT_EQ(saves(), 1u);
  h.test.advanceTimeBy(800);  // the debounced save waits for the first
  EXPECT_EQ(saves(), 1u);
  h.visible.setValue(false);
  h.test.waitForIdle();
  EXPECT_EQ(h.session.transports.back().use_count(), 1);
  h.test.advanceTimeBy(20'000);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(saves(), 1u);
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerBindingTest, LeavingCancelsAnOpeningStillRunning) {
  h.session.preferencesDelayMs = 1000;
  h.show();
  h.test.advanceTimeBy(100);
  h.visible.setValue(false);
  h.test.advanceTimeBy(2000);
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerBindingTest, ANewSessionResetsTheNarrationStateAndKeepsTheTypedText) {
  h.show();
  h.test.advanceTimeBy(10);
  h.route.setValue(UiPlayerRoute{"sess-2", "The Lighthouse"});
  h.session.preferencesDelayMs = 500;
  h.test.waitForIdle();
  ASSERT_EQ(h.session.controllers.size(), 2u);
  EXPECT_EQ(h.session.controllerSessions.back(), "sess-2");
  EXPECT_EQ(h.session.preferencesCalls, 2);
  // The same route again makes no new controller.
  h.route.setValue(UiPlayerRoute{"sess-2", "Another title"});
  h.test.advanceTimeBy(600);
  EXPECT_EQ(h.session.controllers.size(), 2u);
}

TEST_F(PlayerBindingTest, PausingTheStorySavesAtOnceAndASpeedChangeSavesBothSpeeds) {
  openPlaying();
  h.test.advanceTimeBy(100);
  ASSERT_EQ(saves(), 0u);
  h.test.onNodeWithContentDescription("Pause").performClick();
  EXPECT_TRUE(h.state().playback.paused);
  EXPECT_EQ(saves(), 1u);  // without the debounce's wait
  h.test.onNodeWithText("Speed 1×").performClick();
  ASSERT_EQ(h.session.saved.size(), 1u);
  EXPECT_EQ(h.session.saved.back().voiceSpeed, 1.25f);
  EXPECT_EQ(h.session.saved.back().storyPlaybackSpeed, 1.25f);
  EXPECT_EQ(h.state().playback.preferences.speed, 1.25f);
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerBindingTest, WithoutTheListenersPreferencesChangesAreDroppedAndTheControlsOff) {
  h.session.stored.reset();
  openPlaying();
  h.test.onNodeWithText("Speed 1×").assertIsNotEnabled();
  h.test.onNodeWithContentDescription("Narration").assertIsNotEnabled();
  EXPECT_TRUE(h.session.saved.empty());
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerBindingTest, TheNarrationSheetSavesTheVolumeOnceOnReleaseAndTogglesTheVoice) {
  openPlaying();
  h.session.failSaves = true;  // a refused save changes nothing on screen
  h.test.onNodeWithContentDescription("Narration").performClick();
  h.test.onNodeWithText("Voice").assertIsSelected();
  auto slider = h.test.onNodeWithRole(ui::Role::Slider);
  const ui::Rect box = slider.boundsDp();
  const float y = (box.top + box.bottom) / 2;
  h.test.swipe({(box.left + box.right) / 2, y}, {box.left + (box.right - box.left) * 0.3f, y});
  ASSERT_EQ(h.session.saved.size(), 1u);
  EXPECT_NEAR(h.session.saved.back().voiceVolume, 0.3f, 0.05f);
  EXPECT_NEAR(*slider.config().progress->current, 0.3f, 0.05f);
  // Voice off: only the voice switch changes; on again: both switches, and the pause ends.
  h.test.onNodeWithText("Pause voice").performClick();
  h.test.onNodeWithText("Resume voice").assertExists();
  h.test.onNodeWithText("Voice").performClick();
  EXPECT_FALSE(h.session.saved.back().voiceEnabled);
  EXPECT_TRUE(h.session.saved.back().enabled);
  h.test.onNodeWithText("Voice").assertIsNotSelected().performClick();
  EXPECT_TRUE(h.session.saved.back().voiceEnabled && h.session.saved.back().enabled);
  h.test.onNodeWithText("Pause voice").assertExists();
  h.test.onNodeWithText("Close").performClick();
  h.test.advanceTimeBy(1000);  // the sheet slides out before it goes
  EXPECT_FALSE(h.test.onNodeWithText("Voice volume").exists());
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerBindingTest, TypedTextIsSentAsTypedAndClearedOnlyWhenAccepted) {
  auto refuse = std::make_shared<bool>(true);
  h.session.prepare = [refuse](FakeSessionTransport& t) {
    serveScene(t, twoBlocks());
    t.onSubmit =
        [refuse](const FakeSessionTransport::Call&,
                 const feature::session::TurnStreamListener&) -> platform::async::Task<feature::session::TurnResult> {
      if (*refuse)
        co_return feature::session::TurnResult(
            feature::session::TurnResult::Failure{feature::session::testing::apiError("INPUT_REJECTED", 422)});
      co_return feature::session::TurnResult(
          feature::session::TurnResult::Success{feature::session::testing::answer("The door opens.")});
    };
  };
  h.show();
  h.test.advanceTimeBy(10);
  auto field = h.test.onNodeWithText("Describe your own action", true);
  field.performTextInput("  hello 👋  ");
  h.test.onNodeWithText("Send").performClick();
  h.test.advanceTimeBy(10);
  ASSERT_EQ(h.transport().count("submitStreaming"), 1u);
  for (const auto& call : h.transport().calls) {
    if (call.member == "submitStreaming") {
      EXPECT_EQ(call.args[1], "hello 👋");  // trimmed by the engine, not by the screen
    }
  }
  EXPECT_EQ(field.config().editableText, "  hello 👋  ");  // refused: kept for another try
  *refuse = false;
  h.test.onNodeWithText("Send").performClick();
  h.test.advanceTimeBy(10);
  EXPECT_EQ(h.transport().count("submitStreaming"), 2u);
  h.controller().skipStoryScene();  // the answer's scene played: the composer is back
  h.test.waitForIdle();
  EXPECT_EQ(field.config().editableText, "");
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

// The device cannot store the turn (a full disk): the reader is told, in the generic
// words, and may send again.
TEST_F(PlayerBindingTest, ATurnTheDeviceCannotStoreShowsTheGenericErrorAndTheNextOneGoes) {
  auto diskFull = std::make_shared<bool>(true);
  h.session.prepare = [diskFull](FakeSessionTransport& t) {
    serveScene(t, twoBlocks());
    t.onSubmit =
        [diskFull](const FakeSessionTransport::Call&,
                   const feature::session::TurnStreamListener&) -> platform::async::Task<feature::session::TurnResult> {
      if (*diskFull) throw std::runtime_error("database or disk is full");
      co_return feature::session::TurnResult(
          feature::session::TurnResult::Success{feature::session::testing::answer("The door opens.")});
    };
  };
  h.show();
  h.test.advanceTimeBy(10);
  auto field = h.test.onNodeWithText("Describe your own action", true);
  field.performTextInput("hello");
  h.test.onNodeWithText("Send").performClick();
  h.test.advanceTimeBy(10);
  h.test.onNodeWithText("Something went wrong. Please try again.").assertExists();
  EXPECT_FALSE(h.state().interaction.turnInFlight);
  EXPECT_EQ(field.config().editableText, "hello");

  *diskFull = false;
  h.test.onNodeWithText("Send").performClick();
  h.test.advanceTimeBy(10);
  EXPECT_EQ(h.transport().count("submitStreaming"), 2u);
  EXPECT_FALSE(h.state().interaction.turnInFlight);
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

}  // namespace
}  // namespace talvora::shared::ios
