/*
 * Checks how one turn's cinematic JSON becomes session state: the pause before play, the audio,
 * the portraits and, when the answer is rejected, the whole screen state. Expected values are
 * mostly built through the same collaborators the reducer is compared with, StoryPlaybackReducer
 * and parseCinematicScene, so these tests pin what is read from the JSON rather than how those two
 * work. The previous state goes in as an argument and the next one comes back as a value, so a
 * test can compare both whole.
 */
#include "feature/session/engine/turn_result_reducer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/scene_contract_exception.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/json/json_parser.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonElement;

std::optional<JsonElement> json(std::string_view text) { return platform::json::parseJson(text); }

// Exactly 32 hexadecimal digits in mixed case. The cases below derive their bad keys from it:
// substr(1) leaves 31, an added 0 makes 33, and substr(1) plus g keeps 32 with one character out
// of range.
const std::string kKey = "0123456789abcdefABCDEF0123456789";

StorySceneDto scene() {
  StorySceneDto s;
  s.blocks = {{"b1", "narration", "The tide turns.", std::nullopt, std::nullopt, std::nullopt}};
  return s;
}

TEST(TurnResultReducer, TheDramaticPauseHoldsOnlyWhenExactlyTrueWithWholeMilliseconds) {
  struct Case {
    std::string cinematic;
    std::int64_t hold;
  };
  // The flag counts as true or as the string "true", in lower case only. The pause may be a number
  // or a string with one leading sign, but its text must be a plain integer: 2500.0 and 25e2 give
  // 0 although both equal 2500. A negative pause becomes 0, the largest 64-bit value is kept, and
  // one more than that gives 0 instead of wrapping round.
  const std::vector<Case> cases = {
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":2500}})", 2500},
      {R"({"pacing":{"dramatic_pause":"true","pause_after_ms":"2500"}})", 2500},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":"+2500"}})", 2500},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":-40}})", 0},
      {R"({"pacing":{"dramatic_pause":"True","pause_after_ms":2500}})", 0},
      {R"({"pacing":{"dramatic_pause":"yes","pause_after_ms":2500}})", 0},
      {R"({"pacing":{"dramatic_pause":false,"pause_after_ms":2500}})", 0},
      {R"({"pacing":{"pause_after_ms":2500}})", 0},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":2500.0}})", 0},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":25e2}})", 0},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":"+-25"}})", 0},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":9223372036854775808}})", 0},
      {R"({"pacing":{"dramatic_pause":true,"pause_after_ms":9223372036854775807}})", 9223372036854775807},
      {R"({"pacing":{"dramatic_pause":true}})", 0},
      {R"({"pacing":"slow"})", 0},
      {R"({})", 0},
  };
  const TurnResultReducer reducer(std::nullopt);
  const StoryPlaybackState current;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cinematic);
    EXPECT_EQ(reducer.playback(current, scene(), json(c.cinematic), true),
              StoryPlaybackReducer::reduce(current, StoryPlaybackAction::Load{scene(), c.hold, true}));
  }
  // Without a cinematic the scene still loads, with no hold, and the last argument reaches the
  // Load action as given.
  EXPECT_EQ(reducer.playback(current, scene(), std::nullopt, false),
            StoryPlaybackReducer::reduce(current, StoryPlaybackAction::Load{scene(), 0, false}));
}

// Splices the dialogue in as raw JSON, so a case can also pass something that is not an array. The
// previous audio is empty, so any line returned comes from this answer.
std::vector<VoicePlaybackLine> voiceLines(const std::optional<std::string>& base, const std::string& dialogue) {
  const TurnResultReducer reducer(base);
  return reducer.audio(json(R"({"dialogue":)" + dialogue + "}"), TurnAudio{}).voiceLines.items();
}

TEST(TurnResultReducer, VoiceLinesTakeTheirOwnUrlOrOneBuiltFromAKey) {
  using Lines = std::vector<VoicePlaybackLine>;
  const std::string voice = "https://media.example/api/v1/voice/synthesized/" + kKey;
  struct Case {
    std::string name;
    std::optional<std::string> base;
    std::string dialogue;
    Lines expected;
  };
  // Expected lines list url, request id, cache hint and block id, with "" and "unknown" standing
  // in for an absent id and hint. An empty base still yields a path that starts with a slash,
  // whereas no base at all yields no line for a key. In "skipped elements" the usable b5 comes
  // last, which shows that a bad element is passed over without ending the list.
  const std::vector<Case> cases = {
      {"own url wins over a key",
       "https://media.example",
       R"([{"block_id":"b1","voice_url":"https://cdn.example/1.mp3","voice_key":")" + kKey + R"("}])",
       {{"https://cdn.example/1.mp3", "", "unknown", "b1"}}},
      {"empty url, key",
       "https://media.example",
       R"([{"block_id":"b1","voice_url":"","voice_key":")" + kKey + R"("}])",
       {{voice, "", "unknown", "b1"}}},
      {"trailing slashes",
       "https://media.example///",
       R"([{"block_id":"b1","voice_key":")" + kKey + R"("}])",
       {{voice, "", "unknown", "b1"}}},
      {"empty base",
       "",
       R"([{"block_id":"b1","voice_key":")" + kKey + R"("}])",
       {{"/api/v1/voice/synthesized/" + kKey, "", "unknown", "b1"}}},
      {"no base", std::nullopt, R"([{"block_id":"b1","voice_key":")" + kKey + R"("}])", {}},
      {"31 digits", "https://m", R"([{"block_id":"b1","voice_key":")" + kKey.substr(1) + R"("}])", {}},
      {"33 digits", "https://m", R"([{"block_id":"b1","voice_key":")" + kKey + R"(0"}])", {}},
      {"not hexadecimal", "https://m", R"([{"block_id":"b1","voice_key":")" + kKey.substr(1) + R"(g"}])", {}},
      {"request id and hint",
       std::nullopt,
       R"([{"block_id":"b2","voice_url":"u","voice_request_id":"r-9","voice_cache_hint":"warm"}])",
       {{"u", "r-9", "warm", "b2"}}},
      {"numbers read as written",
       std::nullopt,
       R"([{"block_id":7,"voice_url":"u","voice_request_id":12.50}])",
       {{"u", "12.50", "unknown", "7"}}},
      {"null members count as absent",
       std::nullopt,
       R"([{"block_id":"b1","voice_url":"u","voice_request_id":null,"voice_cache_hint":null}])",
       {{"u", "", "unknown", "b1"}}},
      {"skipped elements",
       std::nullopt,
       R"(["b1",{"voice_url":"u"},{"block_id":"","voice_url":"u"},{"block_id":"b3"},{"block_id":"b4","voice_url":{}},)"
       R"({"block_id":"b5","voice_url":"u5"}])",
       {{"u5", "", "unknown", "b5"}}},
      {"not an array", "https://m", R"({"block_id":"b1","voice_url":"u"})", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(voiceLines(c.base, c.dialogue), c.expected) << c.name;
  }
}

// Gives the fields distinct old values, so that one carried over can be told from one cleared.
// Version 6 lets the tests see whether the count moved.
TurnAudio previousAudio() {
  return TurnAudio{.voiceLines = std::vector<VoicePlaybackLine>{{"old-voice", "", "unknown", "b0"}},
                   .musicUrl = "old-music",
                   .musicMood = "tense",
                   .ambienceUrl = "old-rain",
                   .sfxUrls = std::vector<std::string>{"old-thunder"},
                   .sceneImageUrl = "old-still",
                   .videoUrl = "old-video",
                   .version = 6};
}

TEST(TurnResultReducer, MusicMoodAmbienceAndImageCarryOverWhileEffectsVideoAndVoicesDoNot) {
  const TurnResultReducer reducer("https://media.example");
  const TurnAudio previous = previousAudio();

  // No cinematic leaves the audio untouched, version included, while the empty object below clears
  // the voices, effects and video and raises the version to 7.
  EXPECT_EQ(reducer.audio(std::nullopt, previous), previous);

  TurnAudio kept = previous;
  kept.voiceLines = {};
  kept.sfxUrls = {};
  kept.videoUrl.reset();
  kept.version = 7;
  EXPECT_EQ(reducer.audio(json("{}"), previous), kept);
  // Empty strings and null count as absent, so the old music, mood and image stay.
  EXPECT_EQ(reducer.audio(json(R"({"scene":{"music_url":"","music_mood":""},"frame":{"image_url":null}})"), previous),
            kept);
  // A section of the wrong type is ignored as if it were missing; it neither fails nor clears what
  // carries over.
  EXPECT_EQ(reducer.audio(json(R"({"scene":"loud","frame":[],"visual":{"video":"v"}})"), previous), kept);

  const TurnAudio replaced = reducer.audio(json(R"({
      "scene":{"music_url":"m2","music_mood":"calm","ambience_url":"wind","sfx_urls":["door","",null,{},3]},
      "frame":{"image_url":"still-2"},
      "visual":{"video":{"video_url":"loop-2"}}})"),
                                           previous);
  // Of the five effects, the empty string, null and the object drop out, and the number 3 is kept
  // as the text "3".
  EXPECT_EQ(replaced, (TurnAudio{.voiceLines = {},
                                 .musicUrl = "m2",
                                 .musicMood = "calm",
                                 .ambienceUrl = "wind",
                                 .sfxUrls = std::vector<std::string>{"door", "3"},
                                 .sceneImageUrl = "still-2",
                                 .videoUrl = "loop-2",
                                 .version = 7}));
}

TEST(TurnResultReducer, PortraitsComeOnlyFromTheSceneItself) {
  const TurnResultReducer reducer(std::nullopt);
  EXPECT_TRUE(reducer.portraits(std::nullopt).empty());
  EXPECT_TRUE(reducer.portraits(json(R"({"visual":{"lighting":"dusk"}})")).empty());
  const auto cinematic = json(R"({"visual":{"characters":[{"character_id":"mara","portrait_url":"p.png"}]}})");
  EXPECT_EQ(reducer.portraits(cinematic), parseCinematicScene(cinematic, CinematicScene{}).portraits);
  // The size check keeps the comparison above from passing on two empty lists.
  EXPECT_EQ(reducer.portraits(cinematic).size(), 1U);
}

TEST(TurnResultReducer, ARejectedAnswerShowsItsCauseAndEndsTheTurnOnly) {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.loadError = AppError::Network{};
  s.transcript.entries = std::vector<TranscriptEntry>{TranscriptEntry::User{"e0", "Go north."}};
  s.transcript.provisionalSceneBlocks = std::vector<ProvisionalSceneBlock>{{.index = 0, .text = "The ro"}};
  s.interaction.choices = std::vector<ChoiceDto>{ChoiceDto{.choiceId = "c1", .text = "North"}};
  s.interaction.selectedChoiceId = "c1";
  s.interaction.turnInFlight = true;
  s.interaction.pendingRetry = true;
  s.playback = StoryPlaybackReducer::reduce(s.playback, StoryPlaybackAction::Load{scene(), 0, true});
  CinematicScene stage;
  stage.lighting = "dusk";
  s.media.scene = stage;

  // One exception pointer serves both the call and the expected state, because two such pointers
  // compare equal only if they refer to the same exception object.
  const auto cause = std::make_exception_ptr(core::model::SceneContractException("Scene has no blocks"));
  const auto result = TurnResultReducer(std::nullopt).invalid(s, cause);

  // Starts from the full input and changes four fields, so the entries, choices, load error,
  // pending retry, playback and stage must all survive a rejected answer.
  SessionUiState expected = s;
  expected.lifecycle.error = AppError::Unknown{cause};
  expected.interaction.selectedChoiceId.reset();
  expected.interaction.turnInFlight = false;
  expected.transcript.provisionalSceneBlocks = {};
  EXPECT_EQ(result, (TurnResultReducer::Result{expected, false, false}));
}

TEST(TurnResultReducer, MemberTextIsAPrimitivesLiteral) {
  const auto object = *json(R"({"s":"hi","e":"","n":2.50,"b":false,"z":null,"a":[],"o":{}})");
  EXPECT_EQ(memberText(object, "s"), "hi");
  EXPECT_EQ(memberText(object, "e"), "");
  EXPECT_EQ(memberText(object, "n"), "2.50");
  EXPECT_EQ(memberText(object, "b"), "false");
  // Null, arrays and objects read the same as a missing member, but an empty string comes back as
  // "", so a caller that treats empty as absent must test for it.
  for (const char* key : {"z", "a", "o", "missing"}) EXPECT_EQ(memberText(object, key), std::nullopt) << key;
}

}  // namespace
}  // namespace talvora::feature::session
