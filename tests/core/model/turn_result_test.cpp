/*
 * Checks how the JSON records of a turn answer and of an opening answer decode and encode, and how
 * the helpers that read them behave. A shared table check covers nulls and wrong JSON kinds for
 * each record, then one full turn is decoded, inspected member by member and sent through the
 * encoder and back. The later tests start from decoded records: visualManifestHash walks the
 * cinematic tree, while requireTurnScene and requireOpeningScene return the scene held in the
 * record or throw SceneContractException. The tests share constants and no mutable state, so their
 * order doesn't matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/scene_contract_exception.hpp"
#include "core/model/turn_intro.hpp"
#include "core/model/turn_result.hpp"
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

// A scene that decodes, spliced as raw text into larger answers. It has exactly the three
// top-level keys the decoder insists on, so adding or dropping one here breaks the tests that
// embed it.
constexpr std::string_view kScene =
    R"({"schema_version":1,"blocks":[{"block_id":"b1","type":"narration","text":"Fog."}],)"
    R"("interaction":{"can_continue":false,"decision_required":true,"stop_reason":"choice_required"}})";
constexpr std::string_view kSceneKeysMessage = "scene keys must be exactly blocks, interaction, schema_version";

TEST(TurnResultRecords, FollowTheSharedRules) {
  // A row pairs a key with a value of the wrong kind. Where a third member is given it is the
  // expected error text, here the path of a nested fault: the array with a good object at index 0
  // and a string at index 1 must be reported at journal_entries[1].
  checkRecordTable(RecordTable<TurnResultDto>{
      .nullKeys = {"message", "response", "progress", "journal_entries", "story_state", "story_outcome", "turn_head",
                   "assistant_message_id"},
      .wrongKinds = {{"message", "[]"},
                     {"message", R"("m1")"},
                     {"response", "[]"},
                     {"progress", "3"},
                     {"journal_entries", "{}"},
                     {"journal_entries", R"([{"text":"a"},"b"])", " at $.journal_entries[1]"},
                     {"story_state", "[]"},
                     {"story_outcome", R"({"mission":[]})", " at $.story_outcome.mission"},
                     {"turn_head", "5"},
                     {"assistant_message_id", "true"}}});
  // This table needs its own expected record because a reply with no role reads as "assistant"
  // rather than as an empty string. The scene rows expect whole messages instead of a path, as
  // scenes have their own shape rules.
  checkRecordTable(RecordTable<TurnResponseBodyDto>{
      .decoded = {.role = "assistant"},
      .nullKeys = {"content", "role", "scene", "choices", "state_changes", "is_cliffhanger", "cliffhanger_text",
                   "cinematic", "encounter"},
      .wrongKinds = {{"content", "1"},
                     {"role", "{}"},
                     {"scene", R"("s")", "Scene root must be an object"},
                     {"scene", R"({"schema_version":1})", std::string(kSceneKeysMessage)},
                     {"choices", "{}"},
                     {"choices", "[3]", " at $.choices[0]"},
                     {"state_changes", "{}"},
                     {"is_cliffhanger", R"("true")"},
                     {"cliffhanger_text", "[]"},
                     {"cinematic", "[]"},
                     {"cinematic", R"("x")"},
                     {"encounter", "[]"},
                     {"encounter", R"({"guest":"g"})", " at $.encounter.guest"}}});
  // The two flags take JSON booleans alone: neither the number 1 nor the string "false" is
  // converted.
  checkRecordTable(RecordTable<IntroDto>{
      .nullKeys = {"intro", "scene", "cinematic", "ready", "already_exists", "turn_head", "assistant_message_id"},
      .wrongKinds = {{"intro", "1"},
                     {"scene", "[]", "Scene root must be an object"},
                     {"cinematic", "[]"},
                     {"ready", "1"},
                     {"already_exists", R"("false")"},
                     {"turn_head", "{}"}}});
}

TEST(TurnResultRecords, ReadAWholeTurnIgnoringUnknownKeysAndKeepingTreesAsSent) {
  // The odd spelling is deliberate. 0.50 would come back as 0.5 after a trip through a double, and
  // sorted keys would put music first, so comparing the text later shows that number text, member
  // order and the null all survive.
  const std::string cinematic =
      R"({"visual":{"procedural_manifest":{"manifest_hash":"h1","debug":true}},"music":{"gain":0.50},"sfx":null})";
  // Extra debug members sit in the result, the reply, a choice, the guest, the progress and the
  // outcome, where the typed records drop them. The one inside cinematic must stay, because that
  // member is kept as a tree.
  const std::string json =
      R"({"debug":1,"message":{"_id":"x1","message_id":"m1"},"response":{"content":"Fog rolls in.","role":null,)"
      R"("scene":)" +
      std::string(kScene) +
      R"(,"choices":[{"choice_id":"c1","text":"Wait","debug":2}],"state_changes":[{"k":1},2],)"
      R"("is_cliffhanger":true,"cinematic":)" +
      cinematic +
      R"(,"encounter":{"schema_version":2,"guest":{"display_name":"Ivo","debug":1}},"debug":3},)"
      R"("progress":{"percentage":40,"current_event":3,"debug":4},"journal_entries":[{"title":"Day 1"}],)"
      R"("story_state":{"b":1,"a":[]},"story_outcome":{"title":"Home","mission":{"done":true},"debug":5},)"
      R"("turn_head":null,"assistant_message_id":"a9"})";
  const auto result = decodeJson<TurnResultDto>(json);

  EXPECT_EQ(writeJson(*result.message), R"({"_id":"x1","message_id":"m1"})");
  // An ASSERT rather than an EXPECT, since the next line dereferences the optional.
  ASSERT_TRUE(result.response);
  const auto& reply = *result.response;
  EXPECT_EQ(reply.content, "Fog rolls in.");
  // The role was sent as null, which reads as the default and not as an error.
  EXPECT_EQ(reply.role, "assistant");
  EXPECT_EQ(reply.scene, decodeJson<StorySceneDto>(kScene));
  EXPECT_EQ(reply.choices, (std::vector<ChoiceDto>{{.choiceId = "c1", .text = "Wait"}}));
  // Elements here may be of mixed kinds, an object and a number, whereas journal_entries refuses
  // an element that is not an object.
  EXPECT_EQ(writeJson(*reply.stateChanges), R"([{"k":1},2])");
  EXPECT_TRUE(reply.isCliffhanger);
  EXPECT_EQ(reply.cliffhangerText, std::nullopt);
  EXPECT_EQ(writeJson(*reply.cinematic), cinematic);
  EXPECT_EQ(reply.encounter, (GuestEncounterEnvelopeDto{.schemaVersion = 2, .guest = {.displayName = "Ivo"}}));
  EXPECT_EQ(result.progress, (ProgressDto{.percentage = 40.0, .currentEvent = 3}));
  // Stops the test before index 0 is read from an empty vector.
  ASSERT_EQ(result.journalEntries.size(), 1u);
  EXPECT_EQ(writeJson(result.journalEntries[0]), R"({"title":"Day 1"})");
  EXPECT_EQ(writeJson(*result.storyState), R"({"b":1,"a":[]})");
  ASSERT_TRUE(result.storyOutcome);
  EXPECT_EQ(result.storyOutcome->title, "Home");
  EXPECT_EQ(writeJson(result.storyOutcome->mission), R"({"done":true})");
  EXPECT_EQ(result.turnHead, "");
  EXPECT_EQ(result.assistantMessageId, "a9");

  // Encoding exists with the same keys and order, each only when it differs from its default.
  EXPECT_EQ(decodeJson<TurnResultDto>(encodeJson(result)), result);
  EXPECT_EQ(encodeJson(TurnResultDto{.turnHead = "h2"}), R"({"turn_head":"h2"})");
  // The role is written because "narrator" differs from the default "assistant"; the members left
  // unset leave no key behind.
  EXPECT_EQ(encodeJson(TurnResponseBodyDto{.role = "narrator", .isCliffhanger = true}),
            R"({"role":"narrator","is_cliffhanger":true})");
}

// The two records treat the same key differently. A result folds a missing or null turn head into
// an empty string, while an intro keeps it optional, so callers can tell "none" from "empty".
TEST(TurnResultRecords, ReadATurnHeadAsEmptyInAResultAndAsNullInAnIntro) {
  for (const char* json : {"{}", R"({"turn_head":null})"}) {
    EXPECT_EQ(decodeJson<TurnResultDto>(json).turnHead, "") << json;
    EXPECT_EQ(decodeJson<IntroDto>(json).turnHead, std::nullopt) << json;
  }
  // An empty string that was sent counts as a value in an intro, and it is encoded again, so a
  // round trip doesn't turn it into null.
  EXPECT_EQ(decodeJson<IntroDto>(R"({"turn_head":""})").turnHead, "");
  EXPECT_EQ(encodeJson(IntroDto{.turnHead = ""}), R"({"turn_head":""})");
}

// The path is cinematic, visual, procedural_manifest, manifest_hash. A string, array or missing
// member on the way there yields no hash. At the end a scalar is turned into text, so 42 gives
// "42" and a JSON null gives the four letters "null", while an object there yields nothing.
TEST(TurnResultRecords, FindTheVisualManifestHashOnlyAlongObjects) {
  struct Case {
    std::string response;  // "" for a result without a reply
    // nullopt means no hash was found; an empty string is a hash that was found and is empty.
    std::optional<std::string> hash;
  };
  const std::vector<Case> cases = {
      {R"({"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":"h"}}}})", "h"},
      {R"({"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":42}}}})", "42"},
      {R"({"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":true}}}})", "true"},
      {R"({"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":""}}}})", ""},
      {R"({"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":null}}}})", "null"},
      {R"({"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":{"v":"h"}}}}})", std::nullopt},
      {R"({"cinematic":{"visual":{"procedural_manifest":{}}}})", std::nullopt},
      {R"({"cinematic":{"visual":{"procedural_manifest":["h"]}}})", std::nullopt},
      {R"({"cinematic":{"visual":"h"}})", std::nullopt},
      {R"({"cinematic":{"manifest_hash":"h"}})", std::nullopt},
      {R"({"cinematic":null})", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The empty row leaves out the response itself, unlike the "{}" row, which sends a reply that
    // has no cinematic. Both must end without a hash.
    const std::string json = c.response.empty() ? "{}" : R"({"response":)" + c.response + "}";
    EXPECT_EQ(visualManifestHash(decodeJson<TurnResultDto>(json)), c.hash) << json;
  }
}

// Turns the outcome of a call into text, so one comparison catches a wrong message as well as a
// missing exception. Other exception types pass through and fail the test.
std::string sceneContractMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const SceneContractException& e) {
    return e.what();
  }
  return "<accepted>";
}

TEST(TurnResultRecords, RefuseAnswersWithoutTheirRequiredScene) {
  // Kept in a named variable because the helper returns a reference into it, which would dangle if
  // the result were a temporary.
  const auto withScene = decodeJson<TurnResultDto>(R"({"response":{"scene":)" + std::string(kScene) + "}}");
  // Comparing addresses shows that the scene is handed out in place and not copied, so the
  // reference lives no longer than the result.
  EXPECT_EQ(&requireTurnScene(withScene), &*withScene.response->scene);
  // No reply, a reply without a scene and a null scene next to real content give the same message.
  for (const char* json : {"{}", R"({"response":{}})", R"({"response":{"scene":null,"content":"x"}})"}) {
    const auto result = decodeJson<TurnResultDto>(json);
    EXPECT_EQ(sceneContractMessage([&] { requireTurnScene(result); }), "Turn response is missing its required scene")
        << json;
  }

  const auto ready = decodeJson<IntroDto>(R"({"ready":true,"scene":)" + std::string(kScene) + "}");
  EXPECT_EQ(&requireOpeningScene(ready), &*ready.scene);
  // This answer does carry a scene, so the refusal can come only from the ready flag.
  const auto notReady = decodeJson<IntroDto>(R"({"ready":false,"scene":)" + std::string(kScene) + "}");
  EXPECT_EQ(sceneContractMessage([&] { requireOpeningScene(notReady); }), "Opening response is not ready");
  // Intro text doesn't stand in for the scene once the answer claims to be ready.
  const auto noScene = decodeJson<IntroDto>(R"({"ready":true,"intro":"Once."})");
  EXPECT_EQ(sceneContractMessage([&] { requireOpeningScene(noScene); }),
            "Ready opening response is missing its required scene");

  // A scene of the wrong shape fails the whole answer instead.
  EXPECT_EQ(decodeError<TurnResultDto>(R"({"response":{"scene":{"schema_version":1,"blocks":[],"interaction":{}}}})"),
            "scene interaction keys must be exactly can_continue, decision_required, stop_reason");
}

}  // namespace
}  // namespace talvora::core::model
