/*
 * Checks a scene in two stages: the decoder demands an exact set of keys and the right kinds of
 * values, and the validator then judges the content of the decoded record. A scene can therefore
 * decode and still be refused, as a capitalised dialogue type shows. Both stages stop at the first
 * fault, so the cases with two faults fix the order of checks as well as the messages. One sample
 * scene, held as JSON text and as a record, is the common starting point.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_records.hpp"
#include "core/model/scene_validator.hpp"
#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::decodeError;

// A narration and a dialogue block, continuable; keys in the written order.
constexpr std::string_view kSceneJson =
    R"({"schema_version":1,"blocks":[{"block_id":"b1","type":"narration","text":"Rain on the glass."},)"
    R"({"block_id":"b2","type":"dialogue","text":"You came back.","speaker_id":"mara","speaker":"Mara",)"
    R"("emotion":"sad"}],"interaction":{"can_continue":true,"decision_required":false,"stop_reason":null}})";

// Must match kSceneJson value for value, since one is decoded into the other and encoded back. The
// validator cases also rely on its layout: block 0 is the narration b1 and block 1 is the dialogue
// b2.
StorySceneDto sampleScene() {
  return StorySceneDto{.schemaVersion = 1,
                       .blocks = {{.blockId = "b1", .type = "narration", .text = "Rain on the glass."},
                                  {.blockId = "b2",
                                   .type = "dialogue",
                                   .text = "You came back.",
                                   .speakerId = "mara",
                                   .speaker = "Mara",
                                   .emotion = "sad"}},
                       .interaction = {.canContinue = true, .decisionRequired = false, .stopReason = std::nullopt}};
}

// Holds a key with its value, without outer braces, so it can be pasted into a larger object. A
// scene may continue with it, so it adds no fault of its own.
constexpr std::string_view kInteraction =
    R"("interaction":{"can_continue":true,"decision_required":false,"stop_reason":null})";

// The argument is pasted in as raw JSON and not checked, which lets callers put an object or null
// where the array belongs. The fixed start of the text matters too: two shape cases edit the
// result by character position.
std::string sceneWithBlocks(std::string_view blocks) {
  return R"({"schema_version":1,"blocks":)" + std::string(blocks) + "," + std::string(kInteraction) + "}";
}

// The counterpart for interaction faults. Its single narration block has the exact keys, so
// decoding gets past the blocks and reaches the given interaction.
std::string sceneWithInteraction(std::string_view interaction) {
  return R"({"schema_version":1,"blocks":[{"block_id":"b1","type":"narration","text":"t"}],"interaction":)" +
         std::string(interaction) + "}";
}

TEST(SceneSerializer, DecodesTheExactShapeInAnyKeyOrder) {
  EXPECT_EQ(decodeJson<StorySceneDto>(kSceneJson), sampleScene());
  const std::string reordered =
      R"({"interaction":{"stop_reason":null,"decision_required":false,"can_continue":true},"blocks":[)"
      R"({"text":"Rain on the glass.","type":"narration","block_id":"b1"},)"
      R"({"emotion":"sad","speaker":"Mara","speaker_id":"mara","text":"You came back.","type":"dialogue",)"
      R"("block_id":"b2"}],"schema_version":1})";
  // The exact shape is about which keys are present, not their order, at the root, in blocks and
  // in the interaction.
  EXPECT_EQ(decodeJson<StorySceneDto>(reordered), sampleScene());
  // A dialogue block may hold nulls; the validator judges them.
  const auto nulls = decodeJson<StorySceneDto>(sceneWithBlocks(
      R"([{"block_id":"b","type":"dialogue","text":"t","speaker_id":null,"speaker":null,"emotion":null}])"));
  // Null identity fields become absent optionals, so this record equals one that never set them.
  EXPECT_EQ(nulls.blocks.at(0), (StorySceneBlockDto{.blockId = "b", .type = "dialogue", .text = "t"}));
  // An empty list has the right shape, so it decodes; the minimum of one block belongs to the
  // validator.
  EXPECT_EQ(decodeJson<StorySceneDto>(sceneWithBlocks("[]")).blocks.size(), 0u);
  // A capitalised dialogue is read as a plain block and then refused by the validator.
  const auto capital = decodeJson<StorySceneDto>(sceneWithBlocks(R"([{"block_id":"b","type":"Dialogue","text":"t"}])"));
  // ADD_FAILURE runs when nothing is thrown; without it a scene that was wrongly accepted would
  // pass this test in silence.
  try {
    requireValidScene(capital);
    ADD_FAILURE() << "accepted a capitalised dialogue";
  } catch (const SceneContractException& e) {
    EXPECT_STREQ(e.what(), "Scene block type is unsupported");
  }
}

// The block and interaction records' own codecs: the fields the scene decodes them by.
TEST(SceneSerializer, ReadsBlocksAndInteractionsByTheSharedRules) {
  using testing::checkRecordTable;
  using testing::RecordTable;
  // Read by itself, a block follows the ordinary rules: a narration with a null speaker_id decodes
  // here, while the same block inside a scene is refused for its extra key. The three required
  // keys are written even when empty, and the optional ones are left out of a default block.
  checkRecordTable(RecordTable<StorySceneBlockDto>{
      .minimal = R"({"block_id":"b","type":"narration","text":"t"})",
      .decoded = {.blockId = "b", .type = "narration", .text = "t"},
      .encodedDefault = R"({"block_id":"","type":"","text":""})",
      .requiredKeys = {"block_id", "type", "text"},
      .nullKeys = {"speaker_id", "speaker", "emotion"},
      .wrongKinds = {{"block_id", "null"}, {"type", "1"}, {"text", "[]"}, {"emotion", "{}"}}});
  // "stop_reason" must be present, null or not, so it is written even when null.
  checkRecordTable(RecordTable<StorySceneInteractionDto>{
      .minimal = R"({"can_continue":true,"decision_required":false,"stop_reason":null})",
      .decoded = {.canContinue = true},
      .encodedDefault = R"({"can_continue":false,"decision_required":false,"stop_reason":null})",
      .requiredKeys = {"can_continue", "decision_required", "stop_reason"},
      .nullKeys = {"stop_reason"},
      .wrongKinds = {{"can_continue", "null"}, {"decision_required", R"("false")"}, {"stop_reason", "0"}}});
}

TEST(SceneSerializer, RefusesEveryShapeFaultWithItsMessage) {
  // The messages list the expected keys in alphabetical order, not in the order in which they are
  // written.
  constexpr std::string_view kRootKeys = "scene keys must be exactly blocks, interaction, schema_version";
  constexpr std::string_view kThreeKeys = "keys must be exactly block_id, text, type";
  constexpr std::string_view kSixKeys = "keys must be exactly block_id, emotion, speaker, speaker_id, text, type";
  constexpr std::string_view kInteractionKeys =
      "scene interaction keys must be exactly can_continue, decision_required, stop_reason";
  const std::string narration = R"({"block_id":"b","type":"narration","text":"t"})";
  // The closing bracket is left off so that a case can append an eleventh block. Its index is 10,
  // which shows that the message prints the full position and that blocks are visited in numeric
  // order.
  std::string tenNarrations = "[" + narration;
  for (int i = 1; i < 10; ++i) tenNarrations += "," + narration;
  struct Case {
    std::string json;
    std::string message;
  };
  // The rows run from the root inwards. Shape comes before values: a block whose type is null and
  // which has six keys is refused for its keys, while a type of 7 with three keys gets as far as
  // the string check. In the row that calls replace, position 18 is the digit after
  // "schema_version":, so the 1 turns into the string "1".
  const std::vector<Case> cases = {
      {"[]", "Scene root must be an object"},
      {"null", "Scene root must be an object"},
      {R"("scene")", "Scene root must be an object"},
      {sceneWithBlocks("[]").insert(1, R"("extra":0,)"), std::string(kRootKeys)},
      {R"({"schema_version":1,"blocks":[]})", std::string(kRootKeys)},
      {"{}", std::string(kRootKeys)},
      // The root's keys are checked before anything inside it.
      {R"({"schema_version":1,"blocks":{},"interaction":[],"x":1})", std::string(kRootKeys)},
      {sceneWithBlocks("{}"), "Scene blocks must be an array"},
      {sceneWithBlocks("null"), "Scene blocks must be an array"},
      {sceneWithBlocks("[" + narration + R"(,"b"])"), "Scene block 1 must be an object"},
      {sceneWithBlocks("[" + narration + ",null]"), "Scene block 1 must be an object"},
      {sceneWithBlocks(R"([{"block_id":"b","type":"narration","text":"t","speaker_id":null}])"),
       "scene block 0 " + std::string(kThreeKeys)},
      {sceneWithBlocks(R"([{"block_id":"b","type":"narration"}])"), "scene block 0 " + std::string(kThreeKeys)},
      {sceneWithBlocks(R"([{"block_id":"b","type":"dialogue","text":"t","speaker_id":"s","speaker":"S"}])"),
       "scene block 0 " + std::string(kSixKeys)},
      {sceneWithBlocks(R"([{"block_id":"b","type":"dialogue","text":"t"}])"), "scene block 0 " + std::string(kSixKeys)},
      // Only the exact string "dialogue" selects six keys.
      {sceneWithBlocks(
           R"([{"block_id":"b","type":"Dialogue","text":"t","speaker_id":"s","speaker":"S","emotion":"sad"}])"),
       "scene block 0 " + std::string(kThreeKeys)},
      {sceneWithBlocks(R"([{"block_id":"b","type":null,"text":"t","speaker_id":"s","speaker":"S","emotion":"sad"}])"),
       "scene block 0 " + std::string(kThreeKeys)},
      {sceneWithBlocks(R"([{"block_id":"b","text":"t","speaker_id":"s","speaker":"S","emotion":"sad"}])"),
       "scene block 0 " + std::string(kThreeKeys)},
      // Both checks of one block before the next block; blocks before the interaction.
      {sceneWithBlocks("[" + narration + "," + narration + R"(,{"block_id":"c"},7])"),
       "scene block 2 " + std::string(kThreeKeys)},
      {sceneWithBlocks("[" + narration + R"(,7,{"block_id":"c"}])"), "Scene block 1 must be an object"},
      {R"({"schema_version":1,"blocks":[{}],"interaction":null})", "scene block 0 " + std::string(kThreeKeys)},
      {sceneWithBlocks(tenNarrations + R"(,{"id":1}])"), "scene block 10 " + std::string(kThreeKeys)},
      {sceneWithInteraction("[]"), "Scene interaction must be an object"},
      {sceneWithInteraction("null"), "Scene interaction must be an object"},
      {sceneWithInteraction(R"({"can_continue":true,"decision_required":false})"), std::string(kInteractionKeys)},
      {sceneWithInteraction(R"({"can_continue":true,"decision_required":false,"stop_reason":null,"x":1})"),
       std::string(kInteractionKeys)},
      // With the shape right, the values are read by the ordinary field rules.
      {sceneWithBlocks("[" + narration + "]").replace(18, 1, R"("1")"),
       "Expected a 32-bit integer but found a string at $.schema_version"},
      {sceneWithBlocks(R"([{"block_id":"b","type":"narration","text":null}])"),
       "Expected a string but found null at $.blocks[0].text"},
      {sceneWithBlocks(R"([{"block_id":"b","type":7,"text":"t"}])"),
       "Expected a string but found a number at $.blocks[0].type"},
      {sceneWithBlocks(
           R"([{"block_id":"b","type":"dialogue","text":"t","speaker_id":1,"speaker":null,"emotion":null}])"),
       "Expected a string but found a number at $.blocks[0].speaker_id"},
      {sceneWithInteraction(R"({"can_continue":null,"decision_required":false,"stop_reason":null})"),
       "Expected a boolean but found null at $.interaction.can_continue"},
      {sceneWithInteraction(R"({"can_continue":true,"decision_required":"false","stop_reason":null})"),
       "Expected a boolean but found a string at $.interaction.decision_required"},
  };
  // The whole message is compared here, not a part of it as in the record table. If a case decodes
  // after all, the helper returns "<decoded>", which matches none of the messages.
  for (const auto& c : cases) EXPECT_EQ(decodeError<StorySceneDto>(c.json), c.message) << c.json;
}

TEST(SceneSerializer, WritesTheExactShapeWithItsNulls) {
  // A comparison of text, so it fixes key order and the written null of stop_reason as well as the
  // values.
  EXPECT_EQ(encodeJson(sampleScene()), kSceneJson);

  // Each block shows one way the writer picks keys. The dialogue gets all six even with no
  // identity set, the narration gets six because it carries an emotion, and the last block has
  // neither reason and gets three.
  StorySceneDto scene{.schemaVersion = 2,
                      .blocks = {{.blockId = "d", .type = "dialogue", .text = "…"},
                                 {.blockId = "n", .type = "narration", .text = "x", .emotion = "happy"},
                                 {.blockId = "o", .type = "other", .text = "y"}},
                      .interaction = {.canContinue = false, .decisionRequired = true, .stopReason = "choice_required"}};
  const std::string written = encodeJson(scene);
  EXPECT_EQ(written,
            R"({"schema_version":2,"blocks":[)"
            R"({"block_id":"d","type":"dialogue","text":"…","speaker_id":null,"speaker":null,"emotion":null},)"
            R"({"block_id":"n","type":"narration","text":"x","speaker_id":null,"speaker":null,"emotion":"happy"},)"
            R"({"block_id":"o","type":"other","text":"y"}],)"
            R"("interaction":{"can_continue":false,"decision_required":true,"stop_reason":"choice_required"}})");
  // A narration block carrying identity fields is written whole and refused when read back.
  EXPECT_EQ(decodeError<StorySceneDto>(written), "scene block 1 keys must be exactly block_id, text, type");
  // Index 1 is the narration with an emotion, the one block that cannot be read back. The rest
  // survives the round trip, including the type "other", because decoding does not judge type
  // names.
  scene.blocks.erase(scene.blocks.begin() + 1);
  EXPECT_EQ(decodeJson<StorySceneDto>(encodeJson(scene)), scene);
}

TEST(SceneSerializer, GovernsSceneFieldsOfEnclosingRecords) {
  // A small record with an optional scene, used to show that the strict scene rules also hold when
  // the scene is a member of something else.
  struct Holder {
    std::optional<StorySceneDto> scene;
    // Lets whole holders be compared, with an absent scene different from a present one.
    bool operator==(const Holder&) const = default;
    static constexpr auto jsonFields() {
      using namespace platform::json;
      return fields(field("scene", &Holder::scene));
    }
  };
  // A null scene means no scene here, although null as the root of a scene is an error.
  EXPECT_EQ(decodeJson<Holder>(R"({"scene":null})"), Holder{});
  EXPECT_EQ(decodeJson<Holder>(R"({"scene":)" + std::string(kSceneJson) + "}"), Holder{sampleScene()});
  EXPECT_EQ(encodeJson(Holder{sampleScene()}), R"({"scene":)" + std::string(kSceneJson) + "}");
  // Unknown keys are ignored everywhere but inside a scene.
  EXPECT_EQ(decodeError<Holder>(R"({"scene":{"schema_version":1,"blocks":[],"interaction":{},"debug":1}})"),
            "scene keys must be exactly blocks, interaction, schema_version");
  // The path starts at the outer object, so a fault in a nested scene is reported under $.scene
  // and not under the scene's own root.
  EXPECT_EQ(decodeError<Holder>(R"({"scene":{"schema_version":1,"blocks":[{"block_id":"b","type":"narration",)"
                                R"("text":null}],)" +
                                std::string(kInteraction) + "}}"),
            "Expected a string but found null at $.scene.blocks[0].text");
}

// Gives a valid narration with the three identity fields absent, as the validator demands. Callers
// that put several into one scene must pass different ids, unless a repeated id is the point of
// the case.
StorySceneBlockDto narration(std::string id, std::string text = "Some prose.") {
  return {.blockId = std::move(id), .type = "narration", .text = std::move(text)};
}

// Gives a dialogue block that meets each dialogue rule, so a case can break one field and know
// which rule answers.
StorySceneBlockDto dialogue(std::string id, std::string speakerId = "mara") {
  return {.blockId = std::move(id),
          .type = "dialogue",
          .text = "A line.",
          .speakerId = std::move(speakerId),
          .speaker = "Mara",
          .emotion = "neutral"};
}

// Some text of `units` UTF-16 code units, made of characters outside the BMP where it can.
std::string textOfUnits(std::size_t units) {
  // U+1F30A takes two UTF-16 units but four bytes in UTF-8. 4001 units come out as 2000 such
  // characters plus one "a". A limit counted in bytes would refuse the valid 4000 units, which are
  // 8000 bytes, and one counted in code points would accept 4001 units, which are 2001 characters.
  std::string out;
  for (std::size_t i = 0; i < units / 2; ++i) out += "\U0001F30A";
  if (units % 2 != 0) out += "a";
  return out;
}

TEST(SceneValidator, RefusesEachRuleWithItsMessageInOrder) {
  // Each case starts from a fresh sample scene, applies its change and names the one message
  // expected, even where the change brings in two faults.
  struct Case {
    std::string name;
    std::function<void(StorySceneDto&)> change;
    std::string message;  // "" when the scene is valid
  };
  constexpr std::string_view kIds = "Scene block ids must be non-empty and unique";
  constexpr std::string_view kText = "Scene block text is empty or too long";
  // The total is a running sum over the blocks. In the failing case it goes 4000, 8000, 11999 and
  // then 12001 at block d. The last block repeats the id a, but the sum is refused before that
  // block is looked at.
  constexpr std::string_view kTotal = "Scene text exceeds 12000 characters";
  // Reserved names are compared after trimming and without regard to case, so "  Reader " and
  // "PLAYER" are refused. The match is on the whole name, so "readers" is allowed.
  constexpr std::string_view kSpeakerId = "Dialogue requires a non-reader speaker_id";
  // Covers two fields with one message: a missing or blank speaker, and an emotion that is not
  // exactly a supported word. Unlike speaker ids, emotions are neither trimmed nor folded, so
  // "Happy" and "fear " fail.
  constexpr std::string_view kSpeaker = "Dialogue requires speaker and supported emotion";
  // Presence is what counts: an empty speaker on a narration is refused just like a filled one.
  constexpr std::string_view kNarration = "Narration cannot carry dialogue identity fields";
  auto setBlocks = [](std::vector<StorySceneBlockDto> blocks) {
    // The blocks are captured by copy because the returned function runs later, when the parameter
    // of the outer call no longer exists.
    return [blocks](StorySceneDto& s) { s.blocks = blocks; };
  };
  // The running number keeps ids unique, so a case about the count of blocks is not answered by
  // the rule about ids.
  auto manyBlocks = [](std::size_t n, bool dialogueBlocks) {
    std::vector<StorySceneBlockDto> blocks;
    for (std::size_t i = 0; i < n; ++i) {
      blocks.push_back(dialogueBlocks ? dialogue("d" + std::to_string(i)) : narration("n" + std::to_string(i)));
    }
    return blocks;
  };
  auto interaction = [](bool canContinue, bool decision, std::optional<std::string> stop) {
    // Also captures by copy, since these values are read when the case runs. The order is
    // can-continue, decision required, stop reason.
    return [=](StorySceneDto& s) { s.interaction = {canContinue, decision, stop}; };
  };
  auto onBlock = [](std::size_t i, std::function<void(StorySceneBlockDto&)> f) {
    // at() throws on a wrong index, so a case that names a block the sample lacks fails loudly
    // instead of writing outside the list.
    return [=](StorySceneDto& s) { f(s.blocks.at(i)); };
  };

  // Limits are tested on both sides: 18 and 19 blocks, 4000 and 4001 units, 12000 and 12001 in
  // total, 12 and 13 dialogues. The interaction rows cover three states: a required decision must
  // stop for choice_required, a continuable scene has no reason at all, not even an empty one, and
  // any other stop needs a terminal reason such as story_complete.
  const std::vector<Case> cases = {
      {"sample", [](StorySceneDto&) {}, ""},
      {"version 2", [](StorySceneDto& s) { s.schemaVersion = 2; }, "Scene schema_version must be exactly 1"},
      {"version 0 before blocks",
       [](StorySceneDto& s) {
         // Two faults at once: the version is wrong and the list is empty. The version message
         // must win.
         s.schemaVersion = 0;
         s.blocks.clear();
       },
       "Scene schema_version must be exactly 1"},
      {"no blocks", setBlocks({}), "Scene must contain between 1 and 18 blocks"},
      {"18 blocks", setBlocks(manyBlocks(18, false)), ""},
      {"19 blocks", setBlocks(manyBlocks(19, false)), "Scene must contain between 1 and 18 blocks"},
      {"blank id", onBlock(0, [](auto& b) { b.blockId = " \u00A0\u3000"; }), std::string(kIds)},
      {"empty id", onBlock(1, [](auto& b) { b.blockId = ""; }), std::string(kIds)},
      {"repeated id", onBlock(1, [](auto& b) { b.blockId = "b1"; }), std::string(kIds)},
      {"ids differing by spaces", onBlock(1, [](auto& b) { b.blockId = "b1 "; }), ""},
      {"capital type", onBlock(0, [](auto& b) { b.type = "Narration"; }), "Scene block type is unsupported"},
      {"padded type", onBlock(1, [](auto& b) { b.type = "dialogue "; }), "Scene block type is unsupported"},
      {"id before type", onBlock(1, [](auto& b) {
                                      // The type is unknown and the id repeats that of block 0.
                                      // The id is judged first, so the type message must not
                                      // appear.
                                      b.type = "x";
                                      b.blockId = "b1";
                                    }), std::string(kIds)},
      {"empty text", onBlock(0, [](auto& b) { b.text = ""; }), std::string(kText)},
      {"blank text", onBlock(0, [](auto& b) { b.text = "\t\u2028\u205F"; }), std::string(kText)},
      {"4000 units", onBlock(0, [](auto& b) { b.text = textOfUnits(4000); }), ""},
      {"4001 units", onBlock(0, [](auto& b) { b.text = textOfUnits(4001); }), std::string(kText)},
      {"4000 units padded with a space", onBlock(0, [](auto& b) { b.text = " " + textOfUnits(3999); }), ""},
      {"total 12000",
       setBlocks({narration("a", textOfUnits(4000)), narration("b", textOfUnits(4000)),
                  narration("c", textOfUnits(4000))}),
       ""},
      // Reported at the block that crosses the limit, before a later block's own fault.
      {"total 12001",
       setBlocks({narration("a", textOfUnits(4000)), narration("b", textOfUnits(4000)),
                  narration("c", textOfUnits(3999)), narration("d", "xy"), narration("a")}),
       std::string(kTotal)},
      {"12 dialogue blocks", setBlocks(manyBlocks(12, true)), ""},
      {"13th dialogue block without a speaker",
       [&](StorySceneDto& s) {
         // Thirteen blocks are within the limit of 18, so the dialogue limit is the one that
         // answers. The last block also lacks both speaker fields, which shows that the dialogue
         // count is checked before the identity of that block.
         s.blocks = manyBlocks(13, true);
         s.blocks.back().speaker.reset();
         s.blocks.back().speakerId.reset();
       },
       "Scene exceeds 12 dialogue blocks"},
      {"absent speaker id", onBlock(1, [](auto& b) { b.speakerId.reset(); }), std::string(kSpeakerId)},
      {"blank speaker id", onBlock(1, [](auto& b) { b.speakerId = " \u2003"; }), std::string(kSpeakerId)},
      {"reader, capitalised and padded", onBlock(1, [](auto& b) { b.speakerId = "  Reader "; }),
       std::string(kSpeakerId)},
      {"PLAYER", onBlock(1, [](auto& b) { b.speakerId = "PLAYER"; }), std::string(kSpeakerId)},
      {"user", onBlock(1, [](auto& b) { b.speakerId = "user"; }), std::string(kSpeakerId)},
      {"You", onBlock(1, [](auto& b) { b.speakerId = "\u00A0You"; }), std::string(kSpeakerId)},
      {"readers", onBlock(1, [](auto& b) { b.speakerId = "readers"; }), ""},
      {"speaker id before speaker",
       onBlock(1,
               [](auto& b) {
                 // The reserved id is reported although the speaker is missing as well, which puts
                 // the speaker_id check ahead of the speaker check.
                 b.speakerId = "you";
                 b.speaker.reset();
               }),
       std::string(kSpeakerId)},
      {"absent speaker", onBlock(1, [](auto& b) { b.speaker.reset(); }), std::string(kSpeaker)},
      {"empty speaker", onBlock(1, [](auto& b) { b.speaker = ""; }), std::string(kSpeaker)},
      {"blank speaker", onBlock(1, [](auto& b) { b.speaker = "\n"; }), std::string(kSpeaker)},
      {"absent emotion", onBlock(1, [](auto& b) { b.emotion.reset(); }), std::string(kSpeaker)},
      {"Happy", onBlock(1, [](auto& b) { b.emotion = "Happy"; }), std::string(kSpeaker)},
      {"padded emotion", onBlock(1, [](auto& b) { b.emotion = "fear "; }), std::string(kSpeaker)},
      {"surprised", onBlock(1, [](auto& b) { b.emotion = "surprised"; }), ""},
      {"narration with an empty speaker", onBlock(0, [](auto& b) { b.speaker = ""; }), std::string(kNarration)},
      {"narration with an emotion", onBlock(0, [](auto& b) { b.emotion = "happy"; }), std::string(kNarration)},
      {"narration with a speaker id", onBlock(0, [](auto& b) { b.speakerId = "mara"; }), std::string(kNarration)},
      {"waiting for a choice", interaction(false, true, "choice_required"), ""},
      {"decision and continuable", interaction(true, true, "choice_required"),
       "Required decisions must stop for choice_required"},
      {"decision with another reason", interaction(false, true, "story_complete"),
       "Required decisions must stop for choice_required"},
      {"decision without a reason", interaction(false, true, std::nullopt),
       "Required decisions must stop for choice_required"},
      {"continuable with a reason", interaction(true, false, "choice_required"),
       "Continuable scenes cannot have a stop reason"},
      {"continuable with an empty reason", interaction(true, false, ""),
       "Continuable scenes cannot have a stop reason"},
      {"stopped without a reason", interaction(false, false, std::nullopt),
       "Stopped scenes require a terminal stop reason"},
      {"stopped for a choice", interaction(false, false, "choice_required"),
       "Stopped scenes require a terminal stop reason"},
      {"story complete", interaction(false, false, "story_complete"), ""},
      {"session unavailable", interaction(false, false, "session_unavailable"), ""},
      {"blocks before the interaction",
       [](StorySceneDto& s) {
         // The interaction is a stop without a reason, and block 0 is empty. The text fault is
         // reported because the blocks are judged before the interaction.
         s.interaction = {false, false, std::nullopt};
         s.blocks.at(0).text = "";
       },
       std::string(kText)},
  };
  for (const auto& c : cases) {
    StorySceneDto scene = sampleScene();
    c.change(scene);
    try {
      // Comparing addresses proves that the checker hands back the very scene it was given and not
      // a copy.
      EXPECT_EQ(&requireValidScene(scene), &scene) << c.name;
      // Reached when nothing was thrown, so a case that expects a message fails at this point.
      EXPECT_EQ(c.message, "") << c.name;
    } catch (const SceneContractException& e) {
      // A valid case that throws also fails here, because its expected message is empty.
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(SceneValidator, ChangesNothingAndReturnsAMovedSceneWhole) {
  const StorySceneDto scene = sampleScene();
  // A temporary is passed, so this uses the call for movable scenes. The result must equal the
  // untouched original in full, with no text trimmed or field filled in.
  EXPECT_EQ(requireValidScene(StorySceneDto(scene)), scene);
  StorySceneDto stopped = scene;
  // The sample has no stop reason and no pending decision, so turning off continuation alone makes
  // it an invalid stop. It shows that a moved scene is checked too and not just passed through.
  stopped.interaction.canContinue = false;
  EXPECT_THROW(requireValidScene(std::move(stopped)), SceneContractException);
}

}  // namespace
}  // namespace talvora::core::model
