/*
 * Checks messages and message pages from JSON to record and back, along with the identifier choice
 * and the scene requirement that sit on top of them. Decoding is lenient about absent members and
 * undeclared keys but strict about the inside of a scene. A story beat may therefore be stored
 * without a scene, and only requireStoredScene turns that absence into an error. Encoding must
 * settle at once: text written from a record reads back equal and is written again unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/message_records.hpp"
#include "core/model/scene_contract_exception.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_writer.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using platform::json::writeJson;
using testing::checkRecordTable;
using testing::decodeError;
using testing::RecordTable;

TEST(MessageRecords, FollowTheSharedRules) {
  // A bad scene is reported with the scene contract's own message and not with a JSON path, so its
  // row gives that full text. The nested choice list keeps the usual path form.
  checkRecordTable(RecordTable<MessageDto>{
      .nullKeys = {"message_id", "_id", "role", "content", "message_type", "speaker", "scene", "cinematic",
                   "action_meta", "choice_meta", "encounter"},
      .wrongKinds = {{"message_id", "1"},
                     {"_id", "[]"},
                     {"role", "true"},
                     {"speaker", "{}"},
                     {"scene", "{}", "scene keys must be exactly blocks, interaction, schema_version"},
                     {"cinematic", "[]"},
                     {"cinematic", R"("c")"},
                     {"action_meta", "[1]"},
                     {"choice_meta", "[]"},
                     {"choice_meta", R"({"choices":{}})", " at $.choice_meta.choices"},
                     {"encounter", R"("e")"}}});
  // The first element of the faulty list is a valid empty message, so the error must name index 1.
  // 3000000000 is a whole number but lies above 2147483647, the largest signed 32-bit value, and
  // is refused instead of wrapped.
  checkRecordTable(RecordTable<MessagesPageDto>{.nullKeys = {"messages", "total", "turn_head"},
                                                .wrongKinds = {{"messages", "{}"},
                                                               {"messages", R"([{},"m"])", " at $.messages[1]"},
                                                               {"total", R"("3")"},
                                                               {"total", "2.5"},
                                                               {"total", "3000000000"},
                                                               {"turn_head", "1"}}});
  EXPECT_EQ(decodeJson<MessagesPageDto>(R"({"total":0})").total, 0);
}

TEST(MessageRecords, ReadAPageIgnoringKeysTheyDoNotDeclare) {
  // The second message carries choices beside choice_meta. That list is ignored and not moved into
  // choiceMeta, which ends up with the question alone.
  const auto page = decodeJson<MessagesPageDto>(
      R"({"messages":[{"message_id":"m1","role":"user","content":"hi"},)"
      R"({"_id":"x2","role":"assistant","choices":[{"choice_id":"c"}],"choice_meta":{"question":"Now?"}}],)"
      R"("total":12,"turn_head":"h3","page":2})");
  EXPECT_EQ(page, (MessagesPageDto{
                      .messages = {{.messageId = "m1", .role = "user", .content = "hi"},
                                   {.id = "x2", .role = "assistant", .choiceMeta = ChoiceMetaDto{.question = "Now?"}}},
                      .total = 12,
                      .turnHead = "h3"}));
}

// Only a messageId of length zero falls back to the other id. A single blank counts as an
// identifier, so " " wins over "x1", and two empty ids give an empty result.
TEST(MessageRecords, UseThePublicIdWheneverItHasAnyCharacter) {
  struct Case {
    std::string messageId;
    std::string id;
    std::string effective;
  };
  for (const auto& c : std::vector<Case>{{"m1", "x1", "m1"}, {"", "x1", "x1"}, {" ", "x1", " "}, {"", "", ""}}) {
    EXPECT_EQ((MessageDto{.messageId = c.messageId, .id = c.id}).effectiveId(), c.effective);
  }
}

// A story beat with every field set: dialogue with a null emotion inside the scene, a
// cinematic tree with a null member and a literal kept as written, nested records with
// some of their fields at the defaults.
constexpr std::string_view kStoredBeat =
    R"({"message_id":"m7","_id":"x7","role":"assistant","content":"\"Who's there?\"\n\u00e9\ud83c\udf0a",)"
    R"("message_type":"scene","speaker":"Mara","scene":{"schema_version":1,"blocks":[)"
    R"({"block_id":"b1","type":"dialogue","text":"Who?","speaker_id":"mara","speaker":"Mara","emotion":null}],)"
    R"("interaction":{"can_continue":true,"decision_required":false,"stop_reason":null}},)"
    R"("cinematic":{"portraits":{"mara":"p/1.png"},"gain":3.50,"video":null},"action_meta":{"verb":"observe"},)"
    R"("choice_meta":{"choices":[{"choice_id":"c1","text":"Hide"}],"allow_freeform":true},)"
    R"("encounter":{"encounter_id":"e1","source_story":{"title":"Elsewhere"}}})";

TEST(MessageRecords, StoreAMessageAsTextThatReadsBackByteForByte) {
  EXPECT_EQ(encodeJson(MessageDto{.messageId = "m1", .role = "user", .content = "hi", .messageType = "user_input"}),
            R"({"message_id":"m1","role":"user","content":"hi","message_type":"user_input"})");
  // Empty content and an unset speaker are the defaults, so only the role is written.
  EXPECT_EQ(encodeJson(MessageDto{.role = "system", .content = "", .speaker = std::nullopt}), R"({"role":"system"})");

  const auto beat = decodeJson<MessageDto>(kStoredBeat);
  EXPECT_EQ(beat.content, "\"Who's there?\"\n\u00e9\U0001F30A");
  // ASSERT stops the test here, since the next line dereferences the optional scene.
  ASSERT_TRUE(beat.scene);
  EXPECT_EQ(beat.scene->blocks.at(0).emotion, std::nullopt);
  // The tree is not reduced to known fields or to numeric values: 3.50 keeps its last zero and the
  // null video stays, where a record member at its default would be left out.
  EXPECT_EQ(writeJson(*beat.cinematic), R"({"portraits":{"mara":"p/1.png"},"gain":3.50,"video":null})");
  EXPECT_EQ(beat.encounter, (GuestEncounterEnvelopeDto{.encounterId = "e1", .sourceStory = {.title = "Elsewhere"}}));

  const std::string stored = encodeJson(beat);
  // The first check covers the value and the second the text, so storing a message repeatedly
  // cannot make it drift.
  EXPECT_EQ(decodeJson<MessageDto>(stored), beat);
  EXPECT_EQ(encodeJson(decodeJson<MessageDto>(stored)), stored);
  // Only the escapes may differ from the backend's spelling; every member and value stays.
  EXPECT_EQ(platform::json::parseJson(stored), platform::json::parseJson(kStoredBeat));
}

// Neither decoding nor the round trip objects to the missing scene. The failure comes when a
// caller asks for it.
TEST(MessageRecords, KeepAStoryBeatWithoutASceneUntilItIsUsed) {
  const auto beat = decodeJson<MessageDto>(R"({"message_id":"m2","role":"assistant","content":"..."})");
  const auto readBack = decodeJson<MessageDto>(encodeJson(beat));
  EXPECT_EQ(readBack, beat);
  // Without the explicit failure, a call that returned normally would pass unnoticed. An exception
  // of another type is not caught here and fails the test.
  try {
    requireStoredScene(readBack);
    ADD_FAILURE() << "accepted a story beat without a scene";
  } catch (const SceneContractException& e) {
    EXPECT_STREQ(e.what(), "Stored story beat is missing its canonical scene");
  }
  const auto withScene = decodeJson<MessageDto>(
      R"({"scene":{"schema_version":1,"blocks":[],"interaction":{"can_continue":true,"decision_required":false,)"
      R"("stop_reason":null}}})");
  // Comparing addresses shows that the result refers to the scene inside the message and is no
  // copy, so it must not outlive that message.
  EXPECT_EQ(&requireStoredScene(withScene), &*withScene.scene);
  // A scene that is present is checked while decoding. Even a null speaker breaks the exact key
  // set of a narration block, and the message names block 0 although the interaction is empty too.
  EXPECT_EQ(decodeError<MessageDto>(R"({"scene":{"schema_version":1,"blocks":[{"block_id":"b","type":"narration",)"
                                    R"("text":"t","speaker":null}],"interaction":{}}})"),
            "scene block 0 keys must be exactly block_id, text, type");
}

}  // namespace
}  // namespace talvora::core::model
