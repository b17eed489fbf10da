/*
 * Covers both sides of a turn: the options offered to the player and the request that sends a
 * choice, free text or an action back. Unlike the other records here, the request and its action
 * each have a required key, so their tables also supply a minimal valid object. The later tests
 * pin the exact text written for each form of turn, and that reading it back gives the same
 * request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/turn_choices.hpp"
#include "core/model/turn_request.hpp"
#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

// Where this is spliced into the expected text it is wrapped in std::string, because + can't join
// a literal to a bare character pointer.
constexpr const char* kRequestId = "0b9e7c4e-5d0f-4a8b-9c3e-2f1a6d7e8b90";

TEST(TurnRequestRecords, FollowTheSharedRules) {
  // A required key behaves differently at both ends: null is refused where an optional key would
  // accept it, and the key is written even when it holds an empty string. An empty action object
  // fails on the missing verb, and the error names the path of the object that lacks it, not a
  // path to the verb.
  checkRecordTable(
      RecordTable<TurnRequestDto>{.minimal = R"({"request_id":"r"})",
                                  .decoded = {.requestId = "r"},
                                  .encodedDefault = R"({"request_id":""})",
                                  .requiredKeys = {"request_id"},
                                  .nullKeys = {"content", "choice_id", "expected_turn_head", "action"},
                                  .wrongKinds = {{"request_id", "null"},
                                                 {"request_id", "7"},
                                                 {"content", "1"},
                                                 {"expected_turn_head", "false"},
                                                 {"action", R"("move")"},
                                                 {"action", "{}", "Missing required key 'verb' at $.action"}}});
  checkRecordTable(
      RecordTable<TurnActionDto>{.minimal = R"({"verb":"retreat"})",
                                 .decoded = {.verb = "retreat"},
                                 .encodedDefault = R"({"verb":""})",
                                 .requiredKeys = {"verb"},
                                 .nullKeys = {"to_location_id", "source"},
                                 .wrongKinds = {{"verb", "null"}, {"to_location_id", "[]"}, {"source", "true"}}});
  checkRecordTable(RecordTable<ChoiceDto>{
      .nullKeys = {"choice_id", "id", "text", "label", "hint"},
      .wrongKinds = {{"choice_id", "1"}, {"id", "{}"}, {"text", "[]"}, {"label", "false"}, {"hint", "2"}}});
  // allow_freeform accepts neither the text "true" nor 1, so a loosely typed flag can't switch it
  // on.
  checkRecordTable(RecordTable<ChoiceMetaDto>{.nullKeys = {"choices", "allow_freeform", "question", "hint"},
                                              .wrongKinds = {{"choices", "{}"},
                                                             {"choices", R"(["a"])", " at $.choices[0]"},
                                                             {"allow_freeform", R"("true")"},
                                                             {"allow_freeform", "1"},
                                                             {"question", "1"}}});
}

TEST(TurnRequestRecords, WriteTheTurnBodyInKeyOrder) {
  struct Case {
    TurnRequestDto request;
    std::string json;
  };
  // The cases cover free text, a chosen option and three actions. Keys follow the record's order
  // and not that of the initialisers, and absent fields leave no trace in the text.
  const std::vector<Case> cases = {
      // The session is known to have no head yet: the empty head is still sent.
      {{.content = "Open the door.", .requestId = kRequestId, .expectedTurnHead = ""},
       R"({"content":"Open the door.","request_id":")" + std::string(kRequestId) + R"(","expected_turn_head":""})"},
      // Nothing is known of the session's head: no key.
      {{.choiceId = "c2", .requestId = kRequestId},
       R"({"choice_id":"c2","request_id":")" + std::string(kRequestId) + R"("})"},
      {{.requestId = "r", .expectedTurnHead = "h7", .action = TurnActionDto{.verb = "move", .toLocationId = "harbour"}},
       R"({"request_id":"r","expected_turn_head":"h7","action":{"verb":"move","to_location_id":"harbour"}})"},
      {{.requestId = "r", .action = TurnActionDto{.verb = "observe", .source = "autoplay"}},
       R"({"request_id":"r","action":{"verb":"observe","source":"autoplay"}})"},
      {{.requestId = "r", .action = TurnActionDto{.verb = "retreat"}},
       R"({"request_id":"r","action":{"verb":"retreat"}})"},
  };
  for (const auto& c : cases) {
    const std::string written = encodeJson(c.request);
    // The text is compared exactly, so a change in key order or in which fields are left out fails
    // here even if the request would still decode.
    EXPECT_EQ(written, c.json);
    // The stored payload reads back as the same turn, request id and empty head included.
    EXPECT_EQ(decodeJson<TurnRequestDto>(written), c.request) << written;
    // Writing the decoded request again must give the same text, so a stored turn can be sent
    // repeatedly without its body changing.
    EXPECT_EQ(encodeJson(decodeJson<TurnRequestDto>(written)), written);
  }
}

TEST(TurnRequestRecords, ReadOfferedOptionsAndWriteOnlyWhatDiffersFromTheDefaults) {
  // The first option sends an empty choice_id, which equals the default and so is missing from the
  // text written below. The null hint of the second counts as not sent, and the unknown keys extra
  // and v are skipped.
  const auto meta = decodeJson<ChoiceMetaDto>(
      R"({"question":"Which way?","choices":[{"choice_id":"","id":"left","label":"Go left","extra":1},)"
      R"({"choice_id":"c2","text":"Stay","hint":null}],"allow_freeform":true,"v":3})");
  EXPECT_EQ(meta, (ChoiceMetaDto{.choices = {{.id = "left", .label = "Go left"}, {.choiceId = "c2", .text = "Stay"}},
                                 .allowFreeform = true,
                                 .question = "Which way?"}));
  EXPECT_EQ(encodeJson(meta),
            R"({"choices":[{"id":"left","label":"Go left"},{"choice_id":"c2","text":"Stay"}],"allow_freeform":true,)"
            R"("question":"Which way?"})");
  // false is the default for allow_freeform, so setting it explicitly writes nothing.
  EXPECT_EQ(encodeJson(ChoiceMetaDto{.allowFreeform = false, .question = "Q"}), R"({"question":"Q"})");
  // An empty hint is distinct from no hint and is written, whereas the empty choice_id above is
  // dropped. Treating the two fields alike would lose that difference.
  EXPECT_EQ(encodeJson(ChoiceDto{.hint = ""}), R"({"hint":""})");
}

}  // namespace
}  // namespace talvora::core::model
