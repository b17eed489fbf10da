/*
 * Folds sequences of stream updates into a session state through applyStreamUpdate and checks the
 * result: the provisional text blocks, the limit on their total size, the states in which updates
 * are taken, and the stage a visual manifest puts up. The tests start from inFlight(), build
 * updates with delta() or manifest(), and run them through apply(), where each state function
 * receives the result of the one before. No controller or event loop takes part. Several checks
 * compare whole states, so a change to an unrelated field fails them too.
 */
#include "feature/session/engine/streamed_turn_preview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json_parser.hpp"
#include "platform/text/utf16.hpp"

namespace talvora::feature::session {
namespace {

using core::network::TurnStreamDelta;
using platform::json::JsonObject;

// The text stops before its closing brace so that manifest() can append members and close the
// object; parsed by itself it is not valid JSON. The two seed members agree: 255 is ff in
// hexadecimal.
const std::string kManifest =
    R"({"schema_version":1,"scene_id":"harbour.night","seed":255,"seed_hex":"00000000000000ff",)"
    R"("composition":{"lighting":"moonlit","weather":"fog","camera":"drift","transition":"fade"},)"
    R"("nodes":[{"id":"mara","type":"character","template_id":"character.silhouette","z":5,)"
    R"("bounds":[0.1,0.2,0.2,0.7],"palette":["#000000"]}],)"
    R"("cues":[{"kind":"enter","node_id":"mara","block_id":"b1","at_ms":1000}],)"
    R"("cost":{"image_video_requests":0,"additional_live_ai_requests":0,"frame_stream_bytes":0},)"
    R"("manifest_hash":"0000000000000000000000000000000000000000000000000000000000000000")";

// The extra text is one or more complete members without a leading comma, which is added here.
// With no extra only the brace is added, giving a valid manifest.
JsonObject manifest(const std::string& extra = "") {
  return JsonObject(platform::json::parseJson(kManifest + (extra.empty() ? "" : "," + extra) + "}"));
}

SessionUiState inFlight() {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.interaction.turnInFlight = true;
  return s;
}

// Applies every update as the controller would, one state function at a time.
SessionUiState apply(SessionUiState state, const std::vector<TurnStreamUpdate>& updates) {
  // The callback captures the local state by reference, so a sequence of updates accumulates
  // instead of restarting from the argument.
  const UpdateState update = [&](const StateFunction& f) { state = f(state); };
  for (const auto& u : updates) applyStreamUpdate(u, update);
  return state;
}

// Id and type follow from the index: 1 gives "b1" and dialogue, 2 gives "b2" and narration. An
// index of -1 counts as dialogue, since -1 % 2 is -1 in C++ and so not zero.
TurnStreamUpdate delta(std::int32_t index, std::string text, std::optional<std::string> speaker = std::nullopt) {
  return TurnStreamUpdate::Delta{TurnStreamDelta{.blockIndex = index,
                                                 .blockId = "b" + std::to_string(index),
                                                 .type = index % 2 ? "dialogue" : "narration",
                                                 .text = std::move(text),
                                                 .speaker = std::move(speaker)}};
}

// Reduces a block to what the fragments decide, so the table need not spell out ids and types.
struct Shown {
  std::int32_t index;
  std::string text;
  std::optional<std::string> speaker;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const SessionUiState& s) {
  std::vector<Shown> out;
  for (const auto& b : s.transcript.provisionalSceneBlocks) out.push_back({b.index, b.text, b.speaker});
  return out;
}

TEST(StreamedTurnPreview, FragmentsFillTheirBlocksInIndexOrder) {
  struct Case {
    std::string name;
    std::vector<TurnStreamUpdate> updates;
    std::vector<Shown> expected;
  };
  // Indexes 0 to 63 are taken and those outside are dropped without disturbing the rest. Blocks
  // are ordered by index, not by arrival, and a later fragment extends the text but cannot rename
  // the speaker: "Ilse" is ignored once "Mara" is set.
  const std::vector<Case> cases = {
      {"index 64 and -1", {delta(64, "late"), delta(-1, "early")}, {}},
      {"index 63", {delta(63, "last")}, {{63, "last", std::nullopt}}},
      {"empty text", {delta(4, ""), delta(4, "Now.")}, {{4, "Now.", std::nullopt}}},
      {"2 then 0",
       {delta(2, "Later."), delta(0, "First.")},
       {{0, "First.", std::nullopt}, {2, "Later.", std::nullopt}}},
      {"the first fragment names the speaker",
       {delta(1, "Who ", "Mara"), delta(1, "goes?", "Ilse")},
       {{1, "Who goes?", "Mara"}}},
      {"attempt start empties",
       {delta(0, "The boat"), TurnStreamUpdate::AttemptStarted{}, delta(1, "Again.")},
       {{1, "Again.", std::nullopt}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(apply(inFlight(), c.updates)), c.expected) << c.name;
  }
  // The reduced view leaves out id and type, so one block is compared in full; the last two fields
  // stay unset.
  const auto block = apply(inFlight(), {delta(1, "Hm.", "Mara")}).transcript.provisionalSceneBlocks[0];
  EXPECT_EQ(block, (ProvisionalSceneBlock{1, "b1", "dialogue", "Hm.", "Mara", std::nullopt, std::nullopt}));
}

// The limit is 262144 UTF-16 units summed over the blocks, not per block: the filler sits in block
// 0 and the fragment goes to block 1.
TEST(StreamedTurnPreview, TheBudgetCountsUtf16UnitsAndNeverSplitsAPair) {
  const std::string emoji = "\xF0\x9F\x8C\x8A";  // U+1F30A, two units
  std::string accents;                           // 30 units in 60 bytes
  for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";
  struct Case {
    std::string name;
    std::size_t alreadyShown;
    std::string fragment;
    std::string added;
  };
  // With 262141 units shown there is room for 3: "ab" takes 2, and the emoji needs 2 where 1 is
  // left, so it is dropped whole. The accents need 30 units of the 44 free, and would fail if
  // their 60 bytes were counted.
  const std::vector<Case> cases = {
      {"room for 4 of 10", 262140, "abcdefghij", "abcd"},
      {"no room", 262144, "a", ""},
      {"an emoji is two units", 262140, "a" + emoji + "bc", "a" + emoji + "b"},
      {"a pair that does not fit is left out", 262141, "ab" + emoji, "ab"},
      {"only half a pair of room", 262143, emoji + "a", ""},
      {"more bytes than room, fewer units", 262100, accents, accents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionUiState s = inFlight();
    // The filler is ASCII, so its length in chars equals its length in units.
    s.transcript.provisionalSceneBlocks =
        std::vector<ProvisionalSceneBlock>{{.index = 0, .text = std::string(c.alreadyShown, 'x')}};
    const SessionUiState after = apply(s, {delta(1, c.fragment)});
    // A fragment with nothing left after cutting must not create an empty block 1.
    if (c.added.empty()) {
      EXPECT_EQ(after, s);
    } else {
      ASSERT_EQ(after.transcript.provisionalSceneBlocks.size(), 2U);
      EXPECT_EQ(after.transcript.provisionalSceneBlocks[1].text, c.added);
    }
  }
  // Room for 47 pieces of three units and one unit more, which half a pair does not take.
  SessionUiState s = inFlight();
  // 262144 - 262002 leaves 142 units, which is 47 times 3 plus 1.
  s.transcript.provisionalSceneBlocks =
      std::vector<ProvisionalSceneBlock>{{.index = 0, .text = std::string(262002, 'x')}};
  // Later pieces begin with the emoji as well, so none can use the single unit that remains.
  for (int i = 0; i < 100; ++i) s = apply(s, {delta(2, emoji + "!")});
  std::size_t units = 0;
  for (const auto& b : s.transcript.provisionalSceneBlocks) units += platform::text::utf16Length(b.text);
  EXPECT_EQ(units, 262143U);
  EXPECT_EQ(platform::text::utf16Length(s.transcript.provisionalSceneBlocks[1].text), 141U);
}

TEST(StreamedTurnPreview, OnlyATurnInFlightAndNotParkedTakesThePreview) {
  SessionUiState parked = inFlight();
  parked.interaction.pendingRetry = true;
  parked.transcript.provisionalSceneBlocks = std::vector<ProvisionalSceneBlock>{{.index = 0, .text = "Half"}};
  SessionUiState ended = parked;
  ended.interaction.turnInFlight = false;
  ended.interaction.pendingRetry = false;
  // The first state has a turn in flight that waits for a retry, the second has no turn at all.
  // Fragments and manifests change neither, while the start of an attempt clears old preview text
  // in both.
  for (const SessionUiState& s : {parked, ended}) {
    EXPECT_EQ(apply(s, {delta(0, " more"), TurnStreamUpdate::VisualManifest{manifest()}}), s);
    EXPECT_TRUE(apply(s, {TurnStreamUpdate::AttemptStarted{}}).transcript.provisionalSceneBlocks.empty());
  }

  // The guard reads the state the function is applied to: here the turn ends between the
  // fragment's arrival and the application of its change.
  SessionUiState state = inFlight();
  const UpdateState racing = [&](const StateFunction& f) {
    state.interaction.turnInFlight = false;
    state = f(state);
  };
  applyStreamUpdate(delta(0, "Too late."), racing);
  EXPECT_TRUE(state.transcript.provisionalSceneBlocks.empty());
}

TEST(StreamedTurnPreview, AValidManifestPutsItsStageUpAtOnce) {
  SessionUiState s = inFlight();
  // The old stage has a value in each field that the outcomes below keep, replace or clear, so a
  // field treated wrongly shows up.
  CinematicScene stage;
  stage.layers = {SceneLayer{.imageUrl = "sky.png"}};
  stage.dialogue = {SceneSpeech{.speakerId = "mara"}};
  stage.lighting = "noon";
  stage.version = 4;
  s.media.scene = stage;
  const auto procedural = parseProceduralScene(manifest(), std::nullopt);
  ASSERT_TRUE(procedural);

  // Broken manifests leave the stage.
  for (const std::string extra : {R"("extra":1)", R"("seed":-1)"}) {
    // The second extra repeats the seed key already in the base text, so this case relies on the
    // parser letting the later value, -1, win.
    EXPECT_EQ(apply(s, {TurnStreamUpdate::VisualManifest{manifest(extra)}}), s) << extra;
  }

  // Without a visual (or with one that is no object, still removed before validation):
  // over the current stage.
  for (const std::string& extra :
       {std::string(), std::string(R"("_visual":"none")"), std::string(R"("_visual":null)")}) {
    SCOPED_TRACE(extra);
    const SessionUiState state = apply(s, {TurnStreamUpdate::VisualManifest{manifest(extra)}});
    const CinematicScene& after = state.media.scene;
    // Only the lighting, the weather and the procedural scene come from the manifest. Layers and
    // speech stay, and the version goes from 4 to 5.
    CinematicScene expected = stage;
    expected.lighting = "moonlit";
    expected.weather = "fog";
    expected.procedural = procedural;
    expected.version = 5;
    EXPECT_EQ(after, expected);
  }

  // With a visual: the stage is the visual's, with the manifest inside, and no speech.
  const std::string visual = R"("_visual":{"background_layers":[{"image_url":"harbour.png"}],"lighting":"dim",)"
                             R"("procedural_manifest":{"stale":true}})";
  const SessionUiState after = apply(s, {TurnStreamUpdate::VisualManifest{manifest(visual)}});
  // The expected stage is parsed from a visual that already holds the good manifest, which proves
  // that the stale one inside the visual was replaced. The three closing braces end the manifest,
  // the visual and the root object.
  const CinematicScene expected = parseCinematicScene(
      platform::json::parseJson(R"({"visual":{"background_layers":[{"image_url":"harbour.png"}],"lighting":"dim",)"
                                R"("procedural_manifest":)" +
                                kManifest + "}}}"),
      stage);
  EXPECT_EQ(after.media.scene.get(), expected);
  EXPECT_EQ(after.media.scene->procedural, procedural);
  EXPECT_TRUE(after.media.scene->dialogue.empty());
  EXPECT_EQ(after.media.scene->layers.size(), 1U);
  // A manifest touches the stage only, not the text or the audio of the turn.
  EXPECT_EQ(after.transcript, s.transcript);
  EXPECT_EQ(after.media.turnAudio, s.media.turnAudio);
}

}  // namespace
}  // namespace talvora::feature::session
