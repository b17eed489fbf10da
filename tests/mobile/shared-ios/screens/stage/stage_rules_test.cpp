/*
 * Checks the rules behind the stage as plain functions from values to values, with no window, loop
 * or network. The session tests take playingState() or a streamed variant of it, change a few
 * fields and compare what the projection, the bar, the clock, the scene image and the voice line
 * make of them. The layer and procedural tests build their own input and compare transforms, boxes
 * and draw order. Many tests run over a table of cases, and a failing row is told by its name or
 * its input value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "feature/session/scene/procedural_shapes.hpp"
#include "mobile/shared-ios/screens/stage/active_story_voice.hpp"
#include "mobile/shared-ios/screens/stage/ios_procedural_scene.hpp"
#include "mobile/shared-ios/screens/stage/ios_scene_media_layers.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "platform/text/utf16.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_fixtures.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::ProceduralFrame;
using feature::session::ProceduralScene;
using feature::session::ProceduralShape;
using feature::session::ProvisionalSceneBlock;
using feature::session::SceneLayer;
using feature::session::SceneLayerTransform;
using feature::session::SessionUiState;
using feature::session::StoryPlaybackMode;
using feature::session::StoryPlaybackPrimaryAction;
using platform::text::utf16Length;
using testing::cue;
using testing::playingState;

// Put into speeds, motion amounts and layer fields to pin down what a number that is not finite
// turns into.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Four bytes, two UTF-16 units and one character on screen, so a window counted in bytes or in
// characters gives another result than one counted in units.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// n counts copies, not units: repeat(kEmoji, 300) is 600 UTF-16 units long.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Lays the blocks over playingState(), so cue "b1:1" stays in the playback underneath. Tests can
// then tell a streamed cue from the fallback to the playback.
SessionUiState streaming(std::vector<ProvisionalSceneBlock> blocks) {
  // Within this namespace testing means the fixtures' namespace, not GoogleTest's, which needs the
  // leading colons.
  return testing::streaming(playingState(), std::move(blocks));
}

// Gives narration without a speaker; a test that needs speaker fields sets them on the result.
ProvisionalSceneBlock block(std::int32_t index, std::string text, std::string blockId = "") {
  return testing::streamedBlock(index, std::move(text), std::move(blockId));
}

// The limit counts UTF-16 units, and a window that would start inside a surrogate pair starts one
// unit earlier. For "x", an emoji and 511 letters the length is 514, so the start would be unit 2,
// the emoji's low half; it moves back to unit 1.
TEST(StageProvisionalWindow, LastFiveHundredTwelveUnitsWithoutCuttingAPair) {
  // The mixed-letter row has 1 + 256 + 256 = 513 units but 1281 bytes, so just the "q" may go. The
  // row of 300 emoji has 600 units and keeps 256 of them, which is 512 units.
  const struct {
    const char* name;
    std::string text;
    std::string window;
  } cases[] = {
      {"short text whole", "Short.", "Short."},
      {"exactly 512 whole", repeat("a", 512), repeat("a", 512)},
      {"513: the first unit goes", "b" + repeat("a", 512), repeat("a", 512)},
      {"2000 characters: the last 512", repeat("c", 1488) + repeat("a", 512), repeat("a", 512)},
      // The start lands on the low half of the emoji: the window takes the whole pair.
      {"emoji straddling the start", "x" + kEmoji + repeat("a", 511), kEmoji + repeat("a", 511)},
      {"emoji just before the start", kEmoji + repeat("a", 512), repeat("a", 512)},
      {"emoji inside", "x" + repeat("a", 100) + kEmoji + repeat("a", 410),
       repeat("a", 100) + kEmoji + repeat("a", 410)},
      {"emoji only", repeat(kEmoji, 300), repeat(kEmoji, 256)},
      {"two-byte and three-byte letters", "q" + repeat("\xC3\xA9", 256) + repeat("\xE2\x80\xA6", 256),
       repeat("\xC3\xA9", 256) + repeat("\xE2\x80\xA6", 256)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provisionalTextWindow(c.text), c.window) << c.name;
  }
  // Keeping the pair whole costs one unit over the limit, so callers can't rely on 512 as a hard
  // maximum.
  EXPECT_EQ(utf16Length(provisionalTextWindow("x" + kEmoji + repeat("a", 511))), 513u);
}

TEST(StageProjection, StreamedBlockStandsInFrontOfThePlaybacksCue) {
  // The block with the highest index stands in the middle of the list, so taking the last or the
  // first one would fail.
  const auto s = streaming({block(1, "Older block."), block(3, "First sentence. Second one"), block(2, "Middle.")});
  const auto p = stageProjection(s);
  ASSERT_TRUE(p.activeCue);
  EXPECT_TRUE(p.provisional);
  // The block has no id of its own, so one is made from its index. The "provisional:" prefix goes
  // on the cue's id but not on its blockId.
  EXPECT_EQ(p.activeCue->id, "provisional:block-3");
  EXPECT_EQ(p.activeCue->blockId, "block-3");
  EXPECT_EQ(p.activeCue->blockIndex, 3);
  // Of a block with several sentences the last one is shown, finished or not.
  EXPECT_EQ(p.activeCue->text, "Second one");
  // Streamed text has no timing yet: the cue carries no duration and does not claim to end its
  // paragraph.
  EXPECT_EQ(p.activeCue->durationMs, 0);
  EXPECT_FALSE(p.activeCue->paragraphEnd);
  // The dimmed line is the cue that was active before the turn.
  ASSERT_TRUE(p.previousCue);
  // With a streamed cue in front, the previous line is the playback's current cue; without one it
  // would be "b1:0", the cue before it.
  EXPECT_EQ(p.previousCue->id, "b1:1");

  auto named = streaming({block(0, "Hello there.", "blk-7"), block(0, "Other first of equal index.", "blk-8")});
  // The first block is built again with speaker fields that block() can't set. Both blocks have
  // index 0, so the result also shows that the earlier one wins a tie.
  named.transcript.provisionalSceneBlocks =
      std::vector<ProvisionalSceneBlock>{[] {
                                           auto b = block(0, "Hello there.", "blk-7");
                                           b.type = "dialogue";
                                           b.speaker = "Mara";
                                           b.speakerId = "mara";
                                           b.emotion = "calm";
                                           return b;
                                         }(),
                                         block(0, "Other first of equal index.", "blk-8")};
  const auto q = stageProjection(named);
  ASSERT_TRUE(q.activeCue);
  // The block's own id is used as it stands in place of one made from the index.
  EXPECT_EQ(q.activeCue->id, "provisional:blk-7");
  EXPECT_EQ(q.activeCue->type, "dialogue");
  EXPECT_EQ(q.activeCue->speaker, "Mara");
  EXPECT_EQ(q.activeCue->speakerId, "mara");
  EXPECT_EQ(q.activeCue->emotion, "calm");
}

TEST(StageProjection, FallsBackToThePlaybackWhenNothingStreamedCanBeShown) {
  // Expects the untouched playback: cue 1 active and cue 0 before it. A failed ASSERT leaves just
  // this lambda, so the calls after it still run.
  const auto plain = [](const SessionUiState& s) {
    const auto p = stageProjection(s);
    EXPECT_FALSE(p.provisional);
    ASSERT_TRUE(p.activeCue);
    EXPECT_EQ(p.activeCue->id, "b1:1");
    ASSERT_TRUE(p.previousCue);
    EXPECT_EQ(p.previousCue->id, "b1:0");
  };
  plain(playingState());
  // A turn in flight is not enough by itself; until a block arrives the playback's cue stays on
  // screen.
  plain(streaming({}));
  plain(streaming({block(0, "   "), block(1, "\n\t")}));  // blank blocks
  auto parked = streaming({block(0, "Text being written.")});
  // A turn waiting for a retry hides its streamed text even though it is still marked as in
  // flight.
  parked.interaction.pendingRetry = true;
  plain(parked);
  auto notInFlight = streaming({block(0, "Text being written.")});
  // The blocks are still in the transcript here, so this shows that the flag decides and not their
  // presence.
  notInFlight.interaction.turnInFlight = false;
  plain(notInFlight);
  // A block the Unicode rule calls blank shows nothing provisional either.
  plain(streaming({block(0, "\xC2\x85\xE3\x80\x80")}));
}

TEST(StageProjection, OnlyTheEndOfALongStreamedBlockIsCut) {
  // 2000 letters without a space: cut into groups of 72 graphemes. From the window's 512
  // letters the last group holds 8; from the whole block it would hold 56.
  auto p = stageProjection(streaming({block(0, "Opening sentence. " + repeat("a", 1982))}));
  ASSERT_TRUE(p.activeCue);
  // Seven groups of 72 letters take 504 of the window's 512, which leaves 8.
  EXPECT_EQ(p.activeCue->text, repeat("a", 8));

  // The emoji on the window's start is kept whole as the piece's first character.
  std::string words;
  // The first word makes 1 + 51 = 52 units and the nine others 1 + 50 = 51 each: 52 + 459 = 511.
  for (int i = 0; i < 10; ++i) words += " " + repeat(i == 0 ? "y" : "w", i == 0 ? 51 : 50);
  // The case depends on this length: with 511 units after the emoji, the last 512 begin at its low
  // half. Any other length would move the start off the pair and the test would no longer check
  // it.
  ASSERT_EQ(utf16Length(words), 511u);
  p = stageProjection(streaming({block(0, "Earlier sentence. " + kEmoji + words)}));
  ASSERT_TRUE(p.activeCue);
  EXPECT_EQ(p.activeCue->text, kEmoji + words);
}

// The active cue is the one at cueIndex and the previous one stands at cueIndex - 1, each looked
// up on its own. With three cues, index 3 has no active cue but still has "b2:0" before it, while
// -1 has neither.
TEST(StageProjection, CueIndexAtTheEdges) {
  auto s = playingState();
  const struct {
    std::int32_t cueIndex;
    const char* active;
    const char* previous;
  } cases[] = {{-1, nullptr, nullptr}, {0, "b1:0", nullptr}, {2, "b2:0", "b1:1"}, {3, nullptr, "b2:0"}};
  for (const auto& c : cases) {
    s.playback.cueIndex = c.cueIndex;
    const auto p = stageProjection(s);
    // A dash stands for no cue on both sides, so a missing cue and an unexpected one both fail as
    // a plain text difference.
    EXPECT_EQ(p.activeCue ? p.activeCue->id : "-", c.active ? c.active : "-") << c.cueIndex;
    EXPECT_EQ(p.previousCue ? p.previousCue->id : "-", c.previous ? c.previous : "-") << c.cueIndex;
  }
}

// Pins the main button's action apart from whether the button can be pressed. Before the first cue
// it reads Resume, yet it is disabled because there is no cue to resume.
TEST(StageBarControlsRule, EnablesAndPrimaryAction) {
  struct Case {
    const char* name;
    std::int32_t cueIndex;
    bool playing, paused, completed;
    StoryPlaybackMode mode;
    bool streamingBlock;
    StoryPlaybackPrimaryAction action;
    bool previous, playPause, next;
  };
  using A = StoryPlaybackPrimaryAction;
  // The mode matters when the playback neither plays nor is paused: automatic mode then offers
  // Resume, manual mode Pause.
  const auto automatic = StoryPlaybackMode::AdaptiveAuto, manual = StoryPlaybackMode::TapToAdvance;
  // Paused outranks completed, so a scene that is both offers Resume. Previous needs a cue before
  // the current index and stays enabled past the end and after completion; play/pause and next
  // need an active cue and a scene that is not completed. A streamed block turns off all three,
  // whatever cue the playback stands on.
  const Case cases[] = {
      {"playing mid-scene", 1, true, false, false, automatic, false, A::Pause, true, true, true},
      {"first cue: no previous", 0, true, false, false, automatic, false, A::Pause, false, true, true},
      {"paused", 1, false, true, false, automatic, false, A::Resume, true, true, true},
      {"waiting in automatic mode", 1, false, false, false, automatic, false, A::Resume, true, true, true},
      {"waiting in manual mode offers pause", 1, false, false, false, manual, false, A::Pause, true, true, true},
      {"before the first cue", -1, false, false, false, automatic, false, A::Resume, false, false, false},
      {"past the last cue", 3, false, false, false, automatic, false, A::Resume, true, false, false},
      {"completed", 2, false, false, true, automatic, false, A::Pause, true, false, false},
      {"completed and paused", 2, false, true, true, automatic, false, A::Resume, true, false, false},
      {"streamed text disables the cue buttons", 1, true, false, false, automatic, true, A::Pause, false, false, false},
  };
  for (const Case& c : cases) {
    // Each row begins from a fresh state, and the fields set below overwrite what playingState()
    // chose. The streamed row keeps the playback on cue 1, so its disabled buttons come from the
    // block alone.
    auto s = c.streamingBlock ? streaming({block(0, "Being written.")}) : playingState();
    s.playback.cueIndex = c.cueIndex;
    s.playback.playing = c.playing;
    s.playback.paused = c.paused;
    s.playback.completed = c.completed;
    s.playback.preferences.mode = c.mode;
    // The bar is given the projection as well as the state, because the cue on screen can be a
    // streamed one that the playback does not hold.
    const auto bar = stageBarControls(s, stageProjection(s));
    EXPECT_EQ(bar.playback.primaryAction, c.action) << c.name;
    EXPECT_EQ(bar.previousEnabled, c.previous) << c.name;
    EXPECT_EQ(bar.playPauseEnabled, c.playPause) << c.name;
    EXPECT_EQ(bar.nextEnabled, c.next) << c.name;
  }
}

// The clock is the length of the cues before the current one plus the time spent in it, and that
// time is kept between 0 and the cue's own length.
TEST(StageClock, FollowsThePlayback) {
  // On cue 1, 5000 ms left of 2000 would be -3000 ms elapsed and counts as 0, giving 1500; -300 ms
  // left would be 2300 ms and counts as 2000, giving 3500. A completed scene stands at the full
  // 1500 + 2000 + 1800 = 5300 whatever its cue index, and a turn in flight puts the clock at 0.
  const struct {
    const char* name;
    std::int32_t cueIndex;
    std::int64_t remainingMs;
    bool completed, inFlight, noCues;
    std::int64_t clock;
  } cases[] = {
      {"400 ms into the second cue", 1, 1600, false, false, false, 1500 + 400},
      {"start of the first cue", 0, 1500, false, false, false, 0},
      {"more left than the cue lasts", 1, 5000, false, false, false, 1500},
      {"overrun of the cue", 1, -300, false, false, false, 1500 + 2000},
      {"before the first cue", -1, 0, false, false, false, 0},
      {"past the last cue", 3, 0, false, false, false, 5300},
      {"completed", 1, 1600, true, false, false, 5300},
      {"turn in flight", 1, 1600, false, true, false, 0},
      {"no cues", 0, 0, false, false, true, 0},
  };
  for (const auto& c : cases) {
    auto s = playingState();
    s.playback.cueIndex = c.cueIndex;
    s.playback.remainingMs = c.remainingMs;
    s.playback.completed = c.completed;
    s.interaction.turnInFlight = c.inFlight;
    if (c.noCues) s.playback.cues = {};
    EXPECT_EQ(stageClockMs(s), c.clock) << c.name;
  }
  // Extreme numbers saturate instead of overflowing.
  auto s = playingState();
  // Subtracting this from the duration of 2000 does not fit in 64 bits. The result must equal that
  // of a small overrun, the end of the cue.
  s.playback.remainingMs = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(stageClockMs(s), 1500 + 2000);
}

TEST(StageLightingTint, WordsInAnyCase) {
  // Letter case is ignored but spaces are not trimmed, so " moonlit" gets the same default colour
  // as an unknown word, an empty one or none. Storm and dramatic share one colour.
  const struct {
    std::optional<std::string> lighting;
    std::uint32_t argb;
  } cases[] = {
      {"moonlit", 0xFF18294F},  {"MoonLit", 0xFF18294F},    {"candlelit", 0xFF472A1E}, {"STORM", 0xFF11131C},
      {"dramatic", 0xFF11131C}, {"Bright", 0xFF514B60},     {"", 0xFF0B0A10},          {" moonlit", 0xFF0B0A10},
      {"sunset", 0xFF0B0A10},   {std::nullopt, 0xFF0B0A10},
  };
  for (const auto& c : cases) EXPECT_EQ(lightingTint(c.lighting).argb, c.argb) << c.lighting.value_or("(none)");
}

// The speeds form a ring: 0.5, 0.75, 1, 1.25, 1.5, 2 and back to 0.5. A speed outside the ring
// goes to 0.75 rather than to its nearest neighbour, so 1.1 does not lead to 1.25.
TEST(StageSpeed, TextAndNextSpeed) {
  const struct {
    float speed;
    const char* text;
    float next;
  } cases[] = {{0.5f, "0.5", 0.75f}, {0.75f, "0.75", 1.0f}, {1.0f, "1", 1.25f},   {1.25f, "1.25", 1.5f},
               {1.5f, "1.5", 2.0f},  {2.0f, "2", 0.5f},     {1.1f, "1.1", 0.75f}, {3.0f, "3", 0.75f}};
  for (const auto& c : cases) {
    EXPECT_EQ(playbackSpeedText(c.speed), c.text) << c.speed;
    // Exact comparison works because each speed in the ring is a binary fraction that a float
    // holds without rounding.
    EXPECT_EQ(nextPlaybackSpeed(c.speed), c.next) << c.speed;
  }
  // NaN equals nothing, not even itself, so it can't match a speed in the ring and takes the path
  // of an unlisted one.
  EXPECT_EQ(nextPlaybackSpeed(kNaN), 0.75f);
}

TEST(StageSceneImage, TurnImageThenFirstPortraitPicture) {
  auto s = playingState();
  EXPECT_EQ(stageSceneImage(s), std::nullopt);
  feature::session::CinematicScene scene;
  // One portrait without a picture, one with a blank address, then two that could be used: the
  // first of these wins, so blanks must be skipped rather than end the search.
  scene.portraits = {{.speakerId = "a", .imageUrl = std::nullopt},
                     {.speakerId = "b", .imageUrl = "  "},
                     {.speakerId = "c", .imageUrl = "https://cdn.example/c.png"},
                     {.speakerId = "d", .imageUrl = "https://cdn.example/d.png"}};
  s.media.scene = scene;
  EXPECT_EQ(stageSceneImage(s), "https://cdn.example/c.png");
  // The portraits stay in the scene, which shows that the turn's own image goes before them.
  s.media.turnAudio.sceneImageUrl = "https://cdn.example/scene.png";
  EXPECT_EQ(stageSceneImage(s), "https://cdn.example/scene.png");
}

// A line whose block id equals the cue's is looked for first. Just when there is none does the
// cue's block index pick a line by its position in the list.
TEST(ActiveStoryVoice, FollowsTheBlockOfTheCueOnScreen) {
  using core::model::VoicePlaybackLine;
  // The last argument is the block id that is matched. "zz" and "yy" belong to no cue, so lists
  // made of x and y force the choice by position.
  const VoicePlaybackLine a("https://a/1.mp3", "r1", "", "b1"), b("https://a/2.mp3", "r2", "", "b2"),
      b2("https://a/3.mp3", "r3", "", "b2"), x("https://a/4.mp3", "r4", "", "zz"), y("https://a/5.mp3", "r5", "", "yy");
  // Cue 1 voices block "b1" (index 0), cue 2 block "b2" (index 1).
  const struct {
    // In the first row the cue has block "b1" with index 0 and the lines are {b, a}: position
    // would give b, the id gives a. In {x, y, x} no id matches "b2", so its index 1 gives y.
    const char* name;
    std::int32_t cueIndex;
    std::vector<VoicePlaybackLine> lines;
    std::optional<VoicePlaybackLine> line;
  } cases[] = {
      {"by block id, not by position", 1, {b, a}, a},
      {"the first of two lines of the block", 2, {a, b, b2}, b},
      {"by block index when no id matches", 2, {x, y, x}, y},
      {"block index past the lines", 2, {x}, std::nullopt},
      {"no cue before the first", -1, {a, b}, std::nullopt},
      {"no cue past the last", 3, {a, b}, std::nullopt},
      {"no lines", 1, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = playingState();
    s.playback.cueIndex = c.cueIndex;
    s.media.turnAudio.voiceLines = c.lines;
    EXPECT_EQ(activeStoryVoice(s), c.line) << c.name;
  }
  // A cue of block index 2 that no line names, with three lines: the third; index 3 or -1: none.
  auto s = playingState();
  auto cues = s.playback.cues.items();
  // No line carries this id, so the block index set in the loop decides alone.
  cues[1].blockId = "none";
  s.media.turnAudio.voiceLines = std::vector<VoicePlaybackLine>{a, x, b};
  for (const auto& [index, line] : std::vector<std::pair<std::int32_t, std::optional<VoicePlaybackLine>>>{
           {2, b}, {3, std::nullopt}, {-1, std::nullopt}}) {
    cues[1].blockIndex = index;
    // The edits are made to the local list, so it has to be put back into the state for each
    // index.
    s.playback.cues = cues;
    EXPECT_EQ(activeStoryVoice(s), line) << index;
  }
}

// Fields other than these three keep their defaults, which the geometry test shows to be a
// centred, full-size box.
SceneLayer layer(std::string mode, float amount) {
  SceneLayer l;
  l.imageUrl = "https://cdn.example/l.png";
  l.motionMode = std::move(mode);
  l.motionAmount = amount;
  return l;
}

TEST(LayerTransform, MotionTable) {
  // The expected formulas work in seconds; this is the 2500 ms passed to the moving rows.
  const double t = 2.5;
  // At time 0 drift is not at rest: the sine gives 0 but the cosine gives 1, so an amount of 0.5
  // makes y 0.5 * 0.03 = 0.015. Halfway through its 12000 ms round, push_in has a scale of 1 + 0.5
  // * 0.025 = 1.0125. An infinite amount gives no motion, although a finite one above 1 counts as
  // 1.
  const struct {
    const char* name;
    SceneLayer layer;
    std::int64_t ms;
    bool animate;
    SceneLayerTransform expected;
  } cases[] = {
      {"drift at 0", layer("drift", 0.5f), 0, true, {0.0f, 0.015f, 1.0f}},
      {"drift",
       layer("drift", 1.0f),
       2500,
       true,
       {static_cast<float>(std::sin(0.45 * t) * 0.04), static_cast<float>(std::cos(0.32 * t) * 0.03), 1.0f}},
      {"push_in at 6000", layer("push_in", 1.0f), 6000, true, {0, 0, static_cast<float>(1.0 + 0.5 * 0.025)}},
      {"push_in at 12000 starts again", layer("push_in", 1.0f), 12000, true, {0, 0, 1.0f}},
      {"shake",
       layer("shake", 0.5f),
       2500,
       true,
       {static_cast<float>(std::sin(9 * t) * 0.5 * 0.006), static_cast<float>(std::cos(12 * t) * 0.5 * 0.005), 1}},
      {"pan_left", layer("pan_left", 1.0f), 2500, true, {static_cast<float>(std::sin(0.25 * t) * -0.04), 0, 1}},
      {"pan_right", layer("pan_right", 1.0f), 2500, true, {static_cast<float>(std::sin(0.25 * t) * 0.04), 0, 1}},
      {"amount above 1 counts as 1",
       layer("pan_right", 7.0f),
       2500,
       true,
       {static_cast<float>(std::sin(0.25 * t) * 0.04), 0, 1}},
      {"negative time counts as 0", layer("drift", 1.0f), -4000, true, {0.0f, 0.03f, 1.0f}},
      {"letter case matters", layer("Drift", 1.0f), 2500, true, {}},
      {"unknown mode", layer("static", 1.0f), 2500, true, {}},
      {"no amount", layer("drift", 0.0f), 2500, true, {}},
      {"NaN amount", layer("drift", kNaN), 2500, true, {}},
      {"infinite amount", layer("drift", kInf), 2500, true, {}},
      {"motion not allowed", layer("shake", 1.0f), 2500, false, {}},
  };
  // The floats are compared exactly: the expected values are worked out in double and narrowed at
  // the end, so another precision or order of steps in the rule can fail a row with no visible
  // change in motion.
  for (const auto& c : cases) EXPECT_EQ(layerTransform(c.layer, c.ms, c.animate), c.expected) << c.name;
  const auto almost = layerTransform(layer("push_in", 1.0f), 11999, true);
  EXPECT_NEAR(almost.scaleMultiplier, 1.025f, 1e-6f);
}

TEST(LayerGeometry, LimitsAndPlacement) {
  // The sides differ so that a value scaled by the wrong one shows up.
  const float W = 400, H = 200;
  // Applies one edit to a still layer and places it without motion, so the result depends on that
  // edit alone.
  const auto geometry = [&](auto edit) {
    SceneLayer l = layer("static", 0);
    edit(l);
    return sceneLayerGeometry(l, {}, W, H);
  };
  // Centred, full size: the picture exactly.
  auto g = geometry([](SceneLayer&) {});
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, W);
  EXPECT_EQ(g.height, H);
  EXPECT_EQ(g.biasX, 0);
  EXPECT_FALSE(g.contain);

  g = geometry([](SceneLayer& l) {
    l.positionX = 0;
    l.widthRatio = 0.4f;
  });
  // The box is 0.4 * 400 = 160 wide, and at position 0 half of it, 80, lies left of the picture.
  // The bias runs from -1 at position 0 through 0 at the centre to 1 at position 1.
  EXPECT_FLOAT_EQ(g.x, -0.2f * W);
  EXPECT_FLOAT_EQ(g.width, 0.4f * W);
  EXPECT_EQ(g.biasX, -1);

  // Ratios stay within 0.01 to 1, opacity within 0 to 1 and scale within 0.4 to 1.5. A value that
  // is not finite takes the lower limit, even when it is positive infinity: an infinite scale
  // becomes 0.4, not 1.5.
  const struct {
    const char* name;
    void (*edit)(SceneLayer&);
    // A pointer to the member lets each row name the one field it checks.
    float SceneLayerGeometry::*field;
    float expected;
  } cases[] = {
      {"width ratio 0", [](SceneLayer& l) { l.widthRatio = 0; }, &SceneLayerGeometry::width, 0.01f * W},
      {"width ratio negative", [](SceneLayer& l) { l.widthRatio = -2; }, &SceneLayerGeometry::width, 0.01f * W},
      {"width ratio 3", [](SceneLayer& l) { l.widthRatio = 3; }, &SceneLayerGeometry::width, W},
      {"width ratio NaN", [](SceneLayer& l) { l.widthRatio = kNaN; }, &SceneLayerGeometry::width, 0.01f * W},
      {"height ratio infinite", [](SceneLayer& l) { l.heightRatio = kInf; }, &SceneLayerGeometry::height, 0.01f * H},
      {"position 1 right edge", [](SceneLayer& l) { l.positionX = 1; }, &SceneLayerGeometry::biasX, 1},
      {"position NaN at the top", [](SceneLayer& l) { l.positionY = kNaN; }, &SceneLayerGeometry::biasY, -1},
      {"position -inf", [](SceneLayer& l) { l.positionX = -kInf; }, &SceneLayerGeometry::biasX, -1},
      {"opacity 1.7", [](SceneLayer& l) { l.opacity = 1.7f; }, &SceneLayerGeometry::alpha, 1},
      {"opacity -0.2", [](SceneLayer& l) { l.opacity = -0.2f; }, &SceneLayerGeometry::alpha, 0},
      {"opacity NaN", [](SceneLayer& l) { l.opacity = kNaN; }, &SceneLayerGeometry::alpha, 0},
      {"opacity half", [](SceneLayer& l) { l.opacity = 0.5f; }, &SceneLayerGeometry::alpha, 0.5f},
      {"scale 3", [](SceneLayer& l) { l.scale = 3; }, &SceneLayerGeometry::scale, 1.5f},
      {"scale 0", [](SceneLayer& l) { l.scale = 0; }, &SceneLayerGeometry::scale, 0.4f},
      {"scale NaN", [](SceneLayer& l) { l.scale = kNaN; }, &SceneLayerGeometry::scale, 0.4f},
      {"scale infinite", [](SceneLayer& l) { l.scale = kInf; }, &SceneLayerGeometry::scale, 0.4f},
      {"blur 0", [](SceneLayer& l) { l.blur = 0; }, &SceneLayerGeometry::blur, 0},
      {"blur negative", [](SceneLayer& l) { l.blur = -4; }, &SceneLayerGeometry::blur, 0},
      {"blur NaN", [](SceneLayer& l) { l.blur = kNaN; }, &SceneLayerGeometry::blur, 0},
      {"blur infinite", [](SceneLayer& l) { l.blur = kInf; }, &SceneLayerGeometry::blur, 0},
      {"blur 6", [](SceneLayer& l) { l.blur = 6; }, &SceneLayerGeometry::blur, 6},
      {"blur capped at the larger side", [](SceneLayer& l) { l.blur = 1e30f; }, &SceneLayerGeometry::blur, W},
      {"blur capped at a narrow box's height",
       [](SceneLayer& l) {
         // The box becomes 40 by 200, so the blur stops at 200. The cap follows the layer's own
         // box and not the picture, whose larger side is 400.
         l.widthRatio = 0.1f;
         l.blur = 500;
       },
       &SceneLayerGeometry::blur, H},
  };
  for (const auto& c : cases) {
    SceneLayer l = layer("static", 0);
    c.edit(l);
    const auto out = sceneLayerGeometry(l, {}, W, H);
    EXPECT_FLOAT_EQ(out.*c.field, c.expected) << c.name;
    // Looks at the other fields too, so a bad input can't leave its own field in order and spoil a
    // neighbouring one.
    for (float v : {out.x, out.y, out.width, out.height, out.biasX, out.biasY, out.alpha, out.scale, out.blur})
      EXPECT_TRUE(std::isfinite(v)) << c.name;
  }

  // Motion moves the box by fractions of the picture and multiplies the scale.
  g = sceneLayerGeometry(layer("static", 0), {0.1f, -0.05f, 1.02f}, W, H);
  // The x offset is a fraction of the width, 0.1 * 400 = 40, and the y offset one of the height,
  // -0.05 * 200 = -10.
  EXPECT_FLOAT_EQ(g.x, 0.1f * W);
  EXPECT_FLOAT_EQ(g.y, -0.05f * H);
  EXPECT_FLOAT_EQ(g.scale, 1.02f);

  // Just the exact lower-case word asks for the whole picture to fit; "Contain", an empty string
  // and unknown words do not.
  for (const char* fit : {"contain"}) EXPECT_TRUE(geometry([&](SceneLayer& l) { l.fit = fit; }).contain);
  for (const char* fit : {"cover", "Contain", "", "fill"})
    EXPECT_FALSE(geometry([&](SceneLayer& l) { l.fit = fit; }).contain) << fit;
}

TEST(LayerDrawOrder, ByZThenAddressKeepingTies) {
  // The role serves as a label here, as two of the layers share both address and z.
  const auto at = [](std::string url, std::int32_t z, std::string role) {
    SceneLayer l;
    l.imageUrl = std::move(url);
    l.zIndex = z;
    l.role = std::move(role);
    return l;
  };
  // The z values sort first, so "m" at -3 leads. Among the three at z 1, a.png goes before b.png,
  // and the two b.png layers keep the order of this list, which an unstable sort could swap.
  const std::vector<SceneLayer> layers = {at("https://c/b.png", 1, "first b"), at("https://c/z.png", 0, "z"),
                                          at("https://c/a.png", 1, "a"), at("https://c/b.png", 1, "second b"),
                                          at("https://c/m.png", -3, "m")};
  std::vector<std::string> roles;
  for (const SceneLayer* l : sceneLayerDrawOrder(layers)) roles.push_back(l->role);
  EXPECT_EQ(roles, (std::vector<std::string>{"m", "z", "a", "first b", "second b"}));
}

TEST(ProceduralDrawList, NodesMovedByTheCameraWithTheFocusOutlineOverTheFocusedOne) {
  using testing::proceduralNode;
  ProceduralScene scene;
  scene.sceneId = "s";
  scene.seed = 7;
  scene.camera = "drift";
  const auto room = proceduralNode("room", "environment", "environment.interior", {0, 0, 1, 1}, {"#223344"}, 0);
  // Its second colour is the one its outline takes; the note below has a single colour and so gets
  // the fixed one.
  const auto lamp = proceduralNode("lamp", "prop", "prop.object", {0.2f, 0.5f, 0.1f, 0.3f}, {"#101010", "#E0A040"}, 2);
  const auto note = proceduralNode("note", "clue", "prop.document", {0.6f, 0.6f, 0.2f, 0.1f}, {"#FFFFFF"}, 3);
  scene.nodes = {room, lamp, note};

  ProceduralFrame frame;
  frame.nodes = {room, lamp, note};
  // Both offsets are written again as numbers in shapesOf and outline below, so a change here has
  // to be made there too.
  frame.cameraOffsetX = 0.006f;
  frame.cameraOffsetY = -0.001f;

  // The camera shifts a node's position and leaves its size alone.
  const auto shapesOf = [&](const feature::session::ProceduralNode& n) {
    return feature::session::proceduralComponentShapes(scene, n, n.bounds[0] + 0.006f, n.bounds[1] - 0.001f,
                                                       n.bounds[2], n.bounds[3]);
  };
  // The corner radius is 0.08 of the shorter side: for the lamp, 0.1 by 0.3, that is 0.008.
  const auto outline = [](const feature::session::ProceduralNode& n, std::string color) {
    const float x = n.bounds[0] + 0.006f, y = n.bounds[1] - 0.001f;
    return ProceduralShape(ProceduralShape::Rectangle{.x = x,
                                                      .y = y,
                                                      .width = n.bounds[2],
                                                      .height = n.bounds[3],
                                                      .color = std::move(color),
                                                      .alpha = 0.9f,
                                                      .cornerRadius = std::min(n.bounds[2], n.bounds[3]) * 0.08f,
                                                      .outline = true});
  };
  // Puts the parts end to end in paint order, so each comparison checks what covers what as well
  // as which shapes are there.
  const auto join = [](std::vector<std::vector<ProceduralShape>> parts) {
    std::vector<ProceduralShape> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };

  // Focus on the lamp: its second palette colour, over its own shapes, under the note.
  frame.focusedNodeId = "lamp";
  EXPECT_EQ(proceduralDrawList(scene, frame, true),
            join({shapesOf(room), shapesOf(lamp), {outline(lamp, "#E0A040")}, shapesOf(note)}));
  // Without the environment the room is left out.
  EXPECT_EQ(proceduralDrawList(scene, frame, false),
            join({shapesOf(lamp), {outline(lamp, "#E0A040")}, shapesOf(note)}));
  // A one-colour palette outlines in the fixed colour.
  frame.focusedNodeId = "note";
  // The note is the last node, so its outline ends the list.
  EXPECT_EQ(proceduralDrawList(scene, frame, false),
            join({shapesOf(lamp), shapesOf(note), {outline(note, "#D8C9A3")}}));
  // A focused node that is dropped, or not on stage, gets no outline.
  frame.focusedNodeId = "room";
  // The room is in the frame and has focus, but leaving out the environment drops it, and its
  // outline must go with it.
  EXPECT_EQ(proceduralDrawList(scene, frame, false), join({shapesOf(lamp), shapesOf(note)}));
  frame.focusedNodeId = "gone";
  EXPECT_EQ(proceduralDrawList(scene, frame, false), join({shapesOf(lamp), shapesOf(note)}));
  // Nothing on stage paints nothing.
  EXPECT_TRUE(proceduralDrawList(scene, ProceduralFrame{}, true).empty());
}

}  // namespace
}  // namespace talvora::shared::ios
