/*
 * Checks the record that describes how a story ended. It mixes plain text and name lists with two
 * free-form JSON objects, mission and mystery, which are carried as trees. The tests pin what each
 * key accepts, that lists and trees come through unchanged, and that equality takes both into
 * account.
 */
#include "core/model/story_outcome.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using platform::json::JsonObject;
using platform::json::parseJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(StoryOutcome, RecordTable) {
  checkRecordTable(RecordTable<StoryOutcomeDto>{
      .nullKeys = {"ending_key", "title", "summary", "tone", "participant_status", "survivors", "deaths", "mission",
                   "mystery", "epilogue_facts"},
      .wrongKinds = {{"ending_key", "1"},
                     {"survivors", R"("Ann")"},
                     {"deaths", R"(["Bo",{}])", " at $.deaths[1]"},
                     {"mission", "[]"},
                     {"mission", R"("done")"},
                     {"mystery", "7"},
                     {"epilogue_facts", "[null]", " at $.epilogue_facts[0]"}},
  });
}

TEST(StoryOutcome, KeepsTreesAndListsAsSent) {
  // The number 2.50, the inner null and the empty array are there to catch a codec that tidies up
  // trees: the output must repeat this text exactly, including the trailing zero of 2.50, so
  // numbers in a tree can't pass through a double.
  const char* mission = R"({"status":"won","steps":[1,2.50,{"k":null}],"nested":{"a":{"b":[]}}})";
  const auto outcome = decodeJson<StoryOutcomeDto>(std::string(R"({"title":"Dawn","survivors":["Bo","","Bo"],)") +
                                                   R"("mission":)" + mission + R"(,"extra":1})");
  EXPECT_EQ(outcome, (StoryOutcomeDto{
                         .title = "Dawn", .survivors = {"Bo", "", "Bo"}, .mission = JsonObject(parseJson(mission))}));
  EXPECT_EQ(encodeJson(outcome),
            std::string(R"({"title":"Dawn","survivors":["Bo","","Bo"],"mission":)") + mission + "}");
  // The lists and trees left unset here produce no keys at all, not empty ones.
  EXPECT_EQ(encodeJson(StoryOutcomeDto{.title = "Dawn"}), R"({"title":"Dawn"})");
}

TEST(StoryOutcome, EqualityCoversEveryFieldAndTree) {
  // List order is part of equality: the same two facts swapped make a different outcome.
  const StoryOutcomeDto base{.epilogueFacts = {"a", "b"}};
  EXPECT_NE(base, (StoryOutcomeDto{.epilogueFacts = {"a", "c"}}));
  EXPECT_NE(base, (StoryOutcomeDto{.epilogueFacts = {"b", "a"}}));
  EXPECT_NE(decodeJson<StoryOutcomeDto>(R"({"mystery":{"solved":true}})"),
            decodeJson<StoryOutcomeDto>(R"({"mystery":{"solved":false}})"));
  // Trees are compared by content, so spacing in the source text makes no difference.
  EXPECT_EQ(decodeJson<StoryOutcomeDto>(R"({"mystery":{"solved":true}})"),
            decodeJson<StoryOutcomeDto>(R"({ "mystery" : { "solved" : true } })"));
}

}  // namespace
}  // namespace talvora::core::model
