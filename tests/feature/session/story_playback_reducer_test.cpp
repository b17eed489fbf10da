/*
 * Checks playback as a step from one state and one action to the next state, without a real clock:
 * time passes through Advance, which carries elapsed real milliseconds. The reducer tests build on
 * loaded(), a scene of three cues over two blocks, chain actions through reduce and reduceAll, and
 * compare single fields or the whole state; a whole-state comparison also shows that nothing else
 * changed. The rest covers the functions around the reducer: speed rounding, the wire values of
 * the mode, the control button, adopting a checkpoint and choosing the cues for the stage.
 */
#include "feature/session/playback/story_playback_reducer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvora::feature::session {
namespace {

using Action = StoryPlaybackAction;
using Mode = StoryPlaybackMode;

StorySceneBlockDto block(std::string id, std::string text) {
  return {std::move(id), "narration", std::move(text), std::nullopt, std::nullopt, std::nullopt};
}

// b1:0, b1:1 and b2:0, 1850 ms each.
StorySceneDto threeCueScene() {
  StorySceneDto scene;
  scene.blocks = {block("b1", "One two three. Four five six."), block("b2", "Seven eight nine.")};
  return scene;
}

// Takes the state by value, so the caller's copy stays as it was and can be compared with the
// result.
StoryPlaybackState reduce(StoryPlaybackState state, const Action& action) {
  return StoryPlaybackReducer::reduce(std::move(state), action);
}

StoryPlaybackState reduceAll(StoryPlaybackState state, const std::vector<Action>& actions) {
  for (const Action& a : actions) state = reduce(std::move(state), a);
  return state;
}

// Goes through Load instead of setting the fields, so its rules apply to the arguments: a hold of
// -5, for example, comes out as 0.
StoryPlaybackState loaded(Mode mode = Mode::AdaptiveAuto, std::int64_t holdMs = 0, float speed = 1.0f) {
  StoryPlaybackState s;
  s.preferences = {speed, mode};
  return reduce(s, Action::Load{threeCueScene(), holdMs, true});
}

TEST(StoryPlaybackLoad, FreshSceneStartsFromTheFirstCue) {
  StoryPlaybackState before;
  // Left over from an earlier scene; a fresh load must lift the pause and close the transcript.
  before.paused = true;
  before.transcriptOpen = true;
  before.preferences = {1.1f, Mode::AdaptiveAuto};
  const auto s = reduce(before, Action::Load{threeCueScene(), 0, true});
  ASSERT_EQ(s.cues.size(), 3U);
  EXPECT_EQ(s.cueIndex, 0);
  EXPECT_TRUE(s.playing);
  EXPECT_FALSE(s.paused);
  EXPECT_FALSE(s.completed);
  EXPECT_FALSE(s.transcriptOpen);
  EXPECT_EQ(s.remainingMs, 1850);
  // 1.1 is 0.10 from 1.0 and 0.15 from 1.25, so loading rounds it to 1.0.
  EXPECT_EQ(s.preferences.speed, 1.0f);
  ASSERT_NE(s.activeCue(), nullptr);
  EXPECT_EQ(s.activeCue()->id, "b1:0");

  const auto tap = loaded(Mode::TapToAdvance);
  EXPECT_EQ(tap.cueIndex, 0);
  // Waiting for a tap is neither playing nor paused, and Advance leaves such a state alone.
  EXPECT_FALSE(tap.playing);
  EXPECT_FALSE(tap.paused);
  EXPECT_FALSE(tap.completed);
  EXPECT_EQ(reduce(tap, Action::Advance{500}), tap);
}

TEST(StoryPlaybackLoad, SeenSceneIsShownWholeAndEmptySceneKeepsTheFlags) {
  // With false as the last argument the scene is not played: it opens on its last cue, index 2,
  // already completed.
  const auto seen = reduce(StoryPlaybackState{}, Action::Load{threeCueScene(), 0, false});
  EXPECT_EQ(seen.cueIndex, 2);
  EXPECT_TRUE(seen.completed);
  EXPECT_FALSE(seen.playing);
  EXPECT_EQ(seen.remainingMs, 0);

  StoryPlaybackState before = loaded();
  before = reduce(before, Action::OpenTranscript{});
  // Opening the transcript paused the playback. Forcing playing on as well gives a mix which shows
  // that an empty load carries both flags over and does not set them anew.
  before.playing = true;
  StorySceneDto blank;
  blank.blocks = {block("x", "  ")};
  const auto empty = reduce(before, Action::Load{blank, 500, true});
  EXPECT_TRUE(empty.cues.empty());
  EXPECT_EQ(empty.cueIndex, -1);
  EXPECT_EQ(empty.activeCue(), nullptr);
  EXPECT_TRUE(empty.completed);
  EXPECT_TRUE(empty.playing);
  EXPECT_TRUE(empty.paused);
  EXPECT_TRUE(empty.transcriptOpen);
  // The hold of 500 passed to Load is dropped, as there is no last cue to hold after.
  EXPECT_EQ(empty.postCueHoldMs, 0);

  EXPECT_EQ(loaded(Mode::AdaptiveAuto, -5).postCueHoldMs, 0);
  EXPECT_EQ(loaded(Mode::AdaptiveAuto, 2000).postCueHoldMs, 2000);
}

TEST(StoryPlaybackAdvance, DoesNothingWithoutTimeOrARunningClock) {
  const auto running = loaded();
  // Negative time must not give a cue time back.
  for (std::int64_t ms : {0LL, -1LL, -100000LL}) EXPECT_EQ(reduce(running, Action::Advance{ms}), running) << ms;
  const auto paused = reduce(running, Action::Pause{});
  const auto stopped = reduce(running, Action::SetMode{Mode::TapToAdvance});
  const auto completed = reduce(running, Action::SkipScene{});
  for (const auto& s : {paused, stopped, completed, StoryPlaybackState{}})
    EXPECT_EQ(reduce(s, Action::Advance{500}), s);
}

TEST(StoryPlaybackAdvance, ScalesRealTimeBySpeedInSinglePrecision) {
  struct Case {
    float speed;
    std::int64_t elapsed;
    std::int64_t taken;
  };
  // The time taken is elapsed times speed, rounded to whole milliseconds with halves going up: 10
  // × 0.75 = 7.5 takes 8, 2 × 1.25 = 2.5 takes 3.
  const Case cases[] = {{1.5f, 100, 150}, {0.75f, 10, 8}, {0.75f, 2, 2}, {0.5f, 1, 1}, {1.25f, 2, 3}, {2.0f, 16, 32}};
  for (const Case& c : cases) {
    const auto s = reduce(loaded(Mode::AdaptiveAuto, 0, c.speed), Action::Advance{c.elapsed});
    EXPECT_EQ(s.remainingMs, 1850 - c.taken) << c.speed << " " << c.elapsed;
  }
}

TEST(StoryPlaybackAdvance, SurplusChainsIntoTheFollowingCues) {
  auto s = loaded();
  // The 500 ms use up the 200 left here and 300 of the next cue's 1850, leaving 1550.
  s.remainingMs = 200;
  s = reduce(s, Action::Advance{500});
  EXPECT_EQ(s.cueIndex, 1);
  EXPECT_EQ(s.remainingMs, 1550);

  // The surplus goes back to real time and is re-rounded: 2 story ms at 1.25 are 1.6 real
  // ms, rounded to 2, which give 2.5 story ms, rounded to 3.
  s = loaded(Mode::AdaptiveAuto, 0, 1.25f);
  // 80 real ms at 1.25 make 100 story ms, 2 more than are left. Carried over directly they would
  // leave 1848 instead of 1847.
  s.remainingMs = 98;
  s = reduce(s, Action::Advance{80});
  EXPECT_EQ(s.cueIndex, 1);
  EXPECT_EQ(s.remainingMs, 1847);

  // One long frame passes two cues at speed 2.
  s = reduce(loaded(Mode::AdaptiveAuto, 0, 2.0f), Action::Advance{2000});
  // 2000 ms at speed 2 are 4000 story ms: 3700 for two cues and 300 of the third.
  EXPECT_EQ(s.cueIndex, 2);
  EXPECT_EQ(s.remainingMs, 1550);

  // And runs into completion without wrapping around.
  s = reduce(loaded(), Action::Advance{std::numeric_limits<std::int64_t>::max()});
  // As a float the largest int64 rounds up to 2^63, which no longer fits the type, so a bare cast
  // back would be undefined.
  EXPECT_TRUE(s.completed);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.cueIndex, 2);
  EXPECT_EQ(s.remainingMs, 0);
}

TEST(StoryPlaybackVoice, LastCueOfABlockWaitsForItsVoice) {
  // Next moves to b1:1, the last cue of b1, which is where a voice can hold playback.
  auto s = reduceAll(loaded(), {Action::Next{}, Action::AudioStarted{"b1"}});
  ASSERT_EQ(s.audioClockBlockId, "b1");
  s = reduce(s, Action::Advance{5000});
  // The clock stops at 0 and the 3150 ms left over are dropped: once the voice ends, the next cue
  // starts with its full 1850.
  EXPECT_EQ(s.cueIndex, 1);
  EXPECT_EQ(s.remainingMs, 0);
  EXPECT_TRUE(s.playing);
  // While waiting, more time changes nothing, nor does the end of another block's voice.
  EXPECT_EQ(reduce(s, Action::Advance{100}), s);
  EXPECT_EQ(reduce(s, Action::AudioEnded{"b2"}), s);
  s = reduce(s, Action::AudioEnded{"b1"});
  EXPECT_EQ(s.cueIndex, 2);
  EXPECT_EQ(s.remainingMs, 1850);
  EXPECT_EQ(s.audioClockBlockId, std::nullopt);
}

TEST(StoryPlaybackVoice, VoiceNeverShortensOrHoldsOtherCues) {
  // Only for the active cue's block.
  const auto first = loaded();
  EXPECT_EQ(reduce(first, Action::AudioStarted{"b2"}), first);

  // Not on a cue that is followed by one of its block: the cue change clears the clock.
  auto s = reduceAll(first, {Action::AudioStarted{"b1"}, Action::Advance{1850 + 1850}});
  // 3700 ms cover b1:0 and b1:1 exactly. Had the voice clock survived the change to b1:1, playback
  // would have stopped there with 0 left.
  EXPECT_EQ(s.cueIndex, 2);
  EXPECT_EQ(s.remainingMs, 1850);

  // A voice that ends early leaves the cue its full time.
  s = reduceAll(first, {Action::Next{}, Action::AudioStarted{"b1"}, Action::Advance{1000}, Action::AudioEnded{"b1"}});
  // The end of the voice just clears the clock here; it moves playback on when the cue's time has
  // already run out.
  EXPECT_EQ(s.cueIndex, 1);
  EXPECT_EQ(s.remainingMs, 850);
  EXPECT_EQ(s.audioClockBlockId, std::nullopt);
  EXPECT_EQ(reduce(s, Action::Advance{850}).cueIndex, 2);
}

TEST(StoryPlaybackHold, ClosingHoldRunsAfterTheLastCueWithoutVoiceWait) {
  auto s = reduceAll(loaded(Mode::AdaptiveAuto, 2000), {Action::Next{}, Action::Next{}});
  s = reduce(s, Action::Advance{1900});
  EXPECT_TRUE(s.inPostCueHold);
  EXPECT_EQ(s.cueIndex, 2);
  // remainingMs now counts the hold: 1900 - 1850 = 50 ms are taken from 2000.
  EXPECT_EQ(s.remainingMs, 1950);
  EXPECT_EQ(s.audioClockBlockId, std::nullopt);
  s = reduce(s, Action::AudioStarted{"b2"});
  ASSERT_EQ(s.audioClockBlockId, "b2");
  // A voice started during the hold is recorded but does not delay completion, unlike one on the
  // last cue of a block.
  s = reduce(s, Action::Advance{1950});
  EXPECT_TRUE(s.completed);
  EXPECT_FALSE(s.inPostCueHold);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.remainingMs, 0);

  // Tapping: the hold does not count down, a second Next completes.
  s = reduceAll(loaded(Mode::TapToAdvance, 2000), {Action::Next{}, Action::Next{}, Action::Next{}});
  // The first two Next actions reach the last cue and the third enters the hold.
  EXPECT_TRUE(s.inPostCueHold);
  EXPECT_EQ(s.remainingMs, 2000);
  EXPECT_EQ(reduce(s, Action::Advance{5000}), s);
  s = reduce(s, Action::Next{});
  EXPECT_TRUE(s.completed);
  EXPECT_EQ(reduce(s, Action::Next{}), s);
}

TEST(StoryPlaybackButtons, PreviousNextAndSkip) {
  // With 700 ms gone from the first cue, Previous has no earlier cue to go to and restarts this
  // one.
  auto s = reduce(loaded(), Action::Advance{700});
  s = reduce(s, Action::Previous{});
  EXPECT_EQ(s.cueIndex, 0);
  EXPECT_EQ(s.remainingMs, 1850);
  EXPECT_TRUE(s.playing);

  // From a completed scene Previous steps back one cue and leaves it paused, so it does not start
  // by itself.
  s = reduce(reduce(loaded(), Action::SkipScene{}), Action::Previous{});
  EXPECT_EQ(s.cueIndex, 1);
  EXPECT_TRUE(s.paused);
  EXPECT_FALSE(s.completed);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.remainingMs, 1850);

  // Skipping passes over both the voice and the 900 ms hold and completes at once, while the
  // configured hold length stays in the state.
  auto skipped = reduceAll(loaded(Mode::AdaptiveAuto, 900), {Action::AudioStarted{"b1"}, Action::SkipScene{}});
  EXPECT_EQ(skipped.cueIndex, 2);
  EXPECT_TRUE(skipped.completed);
  EXPECT_FALSE(skipped.playing);
  EXPECT_EQ(skipped.remainingMs, 0);
  EXPECT_EQ(skipped.audioClockBlockId, std::nullopt);
  EXPECT_EQ(skipped.postCueHoldMs, 900);

  // Without cues these buttons must leave the flags as they are too.
  const StoryPlaybackState empty;
  for (const Action& a : {Action{Action::SkipScene{}}, Action{Action::Previous{}}, Action{Action::Next{}}}) {
    EXPECT_EQ(reduce(empty, a), empty);
  }
}

TEST(StoryPlaybackButtons, PauseResumeAndTranscript) {
  auto s = reduce(loaded(), Action::Advance{300});
  auto paused = reduce(s, Action::Pause{});
  EXPECT_FALSE(paused.playing);
  EXPECT_TRUE(paused.paused);
  auto resumed = reduce(paused, Action::Resume{});
  // Pausing keeps the 1550 ms left, so a pause and a resume cancel out exactly.
  EXPECT_EQ(resumed, s);

  // Resume lifts the pause, but in tap mode it does not start the clock.
  resumed = reduceAll(loaded(Mode::TapToAdvance), {Action::Pause{}, Action::Resume{}});
  EXPECT_FALSE(resumed.paused);
  EXPECT_FALSE(resumed.playing);

  const auto completedPaused = reduceAll(loaded(), {Action::SkipScene{}, Action::Pause{}});
  EXPECT_TRUE(completedPaused.paused);
  // A completed scene cannot be resumed; even the paused flag stays.
  EXPECT_EQ(reduce(completedPaused, Action::Resume{}), completedPaused);
  EXPECT_TRUE(reduce(StoryPlaybackState{}, Action::Pause{}).paused);

  auto sheet = reduce(s, Action::OpenTranscript{});
  EXPECT_TRUE(sheet.transcriptOpen);
  EXPECT_TRUE(sheet.paused);
  EXPECT_FALSE(sheet.playing);
  // Closing does not undo the pause that came with opening.
  sheet = reduce(sheet, Action::CloseTranscript{});
  EXPECT_FALSE(sheet.transcriptOpen);
  EXPECT_TRUE(sheet.paused);
  EXPECT_FALSE(sheet.playing);
}

TEST(StoryPlaybackPreferences, ModeAndSpeed) {
  // Tap mode stops the clock without marking a pause, so going back to adaptive starts it again. A
  // pause or a completed scene blocks that restart.
  auto s = reduce(loaded(), Action::SetMode{Mode::TapToAdvance});
  EXPECT_FALSE(s.playing);
  EXPECT_FALSE(s.paused);
  s = reduce(s, Action::SetMode{Mode::AdaptiveAuto});
  EXPECT_TRUE(s.playing);
  EXPECT_FALSE(reduceAll(loaded(), {Action::Pause{}, Action::SetMode{Mode::AdaptiveAuto}}).playing);
  EXPECT_FALSE(reduceAll(loaded(), {Action::SkipScene{}, Action::SetMode{Mode::AdaptiveAuto}}).playing);

  // SetMode keeps the speed as it is; SetSpeed keeps the mode and normalises.
  s = loaded();
  // Set directly, because Load and SetSpeed would round 1.1 to 1.0.
  s.preferences.speed = 1.1f;
  EXPECT_EQ(reduce(s, Action::SetMode{Mode::TapToAdvance}).preferences,
            (StoryPlaybackPreferences{1.1f, Mode::TapToAdvance}));
  s = reduce(loaded(Mode::TapToAdvance), Action::SetSpeed{0.6f});
  EXPECT_EQ(s.preferences, (StoryPlaybackPreferences{0.5f, Mode::TapToAdvance}));
  // Speed scales the time in Advance, so the stored story time does not change with it.
  EXPECT_EQ(s.remainingMs, 1850);
  const std::pair<float, float> speeds[] = {{0.875f, 0.75f}, {3.0f, 2.0f}, {0.0f, 0.5f}};
  for (auto [in, out] : speeds) EXPECT_EQ(reduce(loaded(), Action::SetSpeed{in}).preferences.speed, out) << in;
}

TEST(NormalizePlaybackSpeed, NearestStepTiesGoSlower) {
  const float inf = std::numeric_limits<float>::infinity();
  // The results are 0.5, 0.75, 1.0, 1.25, 1.5 and 2.0. There is no step at 1.75, so that value is
  // the midpoint of the last gap and goes down to 1.5, while 1.76 goes up. Positive infinity is
  // equally far from each step and ends at the slowest, unlike 100, which is nearest to 2.0.
  const std::pair<float, float> cases[] = {
      {0.5f, 0.5f},   {0.6f, 0.5f},   {0.625f, 0.5f},  {0.63f, 0.75f}, {0.875f, 0.75f},
      {1.125f, 1.0f}, {1.13f, 1.25f}, {1.375f, 1.25f}, {1.75f, 1.5f},  {1.76f, 2.0f},
      {2.0f, 2.0f},   {100.0f, 2.0f}, {-3.0f, 0.5f},   {0.0f, 0.5f},   {std::nanf(""), 0.5f},
      {inf, 0.5f},    {-inf, 0.5f},   {3.0e38f, 0.5f},  // every difference rounds to the same float
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalizePlaybackSpeed(in), out) << in;
  EXPECT_EQ((StoryPlaybackPreferences{1.4f, Mode::TapToAdvance}.normalized()),
            (StoryPlaybackPreferences{1.5f, Mode::TapToAdvance}));
}

TEST(StoryPlaybackMode, WireValues) {
  EXPECT_EQ(wireValue(Mode::AdaptiveAuto), "adaptive_auto");
  EXPECT_EQ(wireValue(Mode::TapToAdvance), "tap_to_advance");
  EXPECT_EQ(storyPlaybackModeFromWire("tap_to_advance"), Mode::TapToAdvance);
  // The match is exact: other case, a trailing space, an empty text or no value fall back to
  // adaptive.
  for (auto wire :
       {std::optional<std::string_view>{"TAP_TO_ADVANCE"}, std::optional<std::string_view>{"tap_to_advance "},
        std::optional<std::string_view>{"adaptive_auto"}, std::optional<std::string_view>{""},
        std::optional<std::string_view>{}}) {
    EXPECT_EQ(storyPlaybackModeFromWire(wire), Mode::AdaptiveAuto);
  }
}

TEST(StoryPlaybackControls, PrimaryButtonFollowsTheSituation) {
  using P = StoryPlaybackPrimaryAction;
  struct Case {
    const char* name;
    StoryPlaybackState state;
    StoryPlaybackControls controls;
  };
  // The action is Resume for a paused state and for adaptive playback that stands still before the
  // end; tap mode stands still between taps and keeps Pause. The second value is false for a
  // completed or an empty scene, whichever action goes with it.
  const Case cases[] = {
      {"running", loaded(), {P::Pause, true}},
      {"paused", reduce(loaded(), Action::Pause{}), {P::Resume, true}},
      {"stopped adaptive",
       [] {
         auto s = loaded();
         s.playing = false;
         return s;
       }(),
       {P::Resume, true}},
      {"stopped tapping", loaded(Mode::TapToAdvance), {P::Pause, true}},
      {"completed", reduce(loaded(), Action::SkipScene{}), {P::Pause, false}},
      {"completed paused", reduceAll(loaded(), {Action::SkipScene{}, Action::Pause{}}), {P::Resume, false}},
      {"empty", StoryPlaybackState{}, {P::Pause, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(storyPlaybackControls(c.state), c.controls) << c.name;
}

TEST(StoryPlaybackAdoptCheckpoint, SeeksToTheStoredCueFromAnyPlace) {
  core::model::PlaybackCheckpointDto stored;
  stored.cueId = "b1:1";
  stored.cueIndex = 0;  // the id wins
  stored.cueElapsedMs = 850;
  // From the closing hold of a completed scene, waiting for a voice, transcript open.
  StoryPlaybackState from = reduceAll(loaded(Mode::AdaptiveAuto, 700), {Action::SkipScene{}, Action::OpenTranscript{}});
  // Set by hand after the actions, so that adoption has a hold and a voice to clear.
  from.inPostCueHold = true;
  from.audioClockBlockId = "b2";

  const std::optional<StoryPlaybackState> adopted = adoptCheckpoint(from, stored);
  ASSERT_TRUE(adopted);
  // What is not set below, such as the preferences and the 700 ms hold length, must survive.
  StoryPlaybackState expected = from;
  expected.cueIndex = 1;
  // The cue lasts 1850 ms and 850 are stored as elapsed.
  expected.remainingMs = 1000;
  expected.playing = true;
  expected.paused = false;
  expected.completed = false;
  expected.inPostCueHold = false;
  expected.audioClockBlockId.reset();
  expected.transcriptOpen = false;
  EXPECT_EQ(*adopted, expected);

  // Reduced on as any other state: the clock runs from the stored time.
  EXPECT_EQ(reduce(*adopted, Action::Advance{400}).remainingMs, 600);

  stored.completed = true;
  EXPECT_FALSE(adoptCheckpoint(from, stored)) << "completion belongs to the last cue";
  // b2:0 is the last cue, so completion fits; the stored index is still 0 and still gives way to
  // the id.
  stored.cueId = "b2:0";
  ASSERT_TRUE(adoptCheckpoint(from, stored));
  EXPECT_TRUE(adoptCheckpoint(from, stored)->completed);
  EXPECT_FALSE(adoptCheckpoint(StoryPlaybackState{}, stored)) << "no cues";
}

TEST(StoryStageProjection, ActiveCueInFrontOfThePreviousOrProvisional) {
  const auto first = loaded();
  // The first cue has none before it, so the second place is empty.
  EXPECT_EQ(storyStageProjection(first), (StoryStageProjection{first.cues[0], std::nullopt, false}));
  const auto second = reduce(first, Action::Next{});
  EXPECT_EQ(storyStageProjection(second), (StoryStageProjection{second.cues[1], second.cues[0], false}));
  StoryCue provisional;
  provisional.id = "provisional:0";
  // A provisional cue takes the front and moves the active cue, b1:1, behind it; b1:0 drops out.
  EXPECT_EQ(storyStageProjection(second, provisional), (StoryStageProjection{provisional, second.cues[1], true}));
  EXPECT_EQ(storyStageProjection(StoryPlaybackState{}), StoryStageProjection{});
}

}  // namespace
}  // namespace talvora::feature::session
