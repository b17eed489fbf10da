/*
 * Checks the rules panel and the records nested in it, from the outer response down to single
 * guide items. Each record first gets its own table of null and wrong-kind members, then nested
 * defaults and a filled panel are compared as a whole. The panel passes on what it receives: lists
 * keep order and repeats, and loosely typed entries stay raw JSON elements.
 */
#include "core/model/rules_panel.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using platform::json::JsonElement;
using platform::json::parseJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(RulesPanel, RecordTables) {
  checkRecordTable(RecordTable<RulesPanelResponseDto>{
      .nullKeys = {"rules_panel"},
      .wrongKinds = {{"rules_panel", "[]"},
                     {"rules_panel", R"({"reader_guide":{"items":["x"]}})", " at $.rules_panel.reader_guide.items[0]"}},
  });
  // blocked_topics holds strings, so a null or a number inside it fails with its index. The three
  // rule and fact lists check just that the value is an array, since their entries may be of
  // different kinds.
  checkRecordTable(RecordTable<RulesPanelDto>{
      .nullKeys = {"world_title", "rating", "blocked_topics", "signature_rules", "canon_rules", "global_facts",
                   "reader_guide"},
      .wrongKinds = {{"world_title", "1"},
                     {"rating", R"("teen")"},
                     {"blocked_topics", "{}"},
                     {"blocked_topics", R"(["gore",null])", " at $.blocked_topics[1]"},
                     {"blocked_topics", "[1]", " at $.blocked_topics[0]"},
                     {"signature_rules", R"("one")"},
                     {"canon_rules", "{}"},
                     {"global_facts", "true"},
                     {"reader_guide", "[]"}},
  });
  checkRecordTable(RecordTable<RatingTierDto>{.nullKeys = {"tier"}, .wrongKinds = {{"tier", "3"}}});
  // 2147483648 is 2^31, one above the largest signed 32-bit integer, so it must fail and not wrap
  // to a negative version.
  checkRecordTable(RecordTable<ReaderGuideDto>{
      .nullKeys = {"schema_version", "items"},
      .wrongKinds =
          {{"schema_version", "1.5"}, {"schema_version", "2147483648"}, {"schema_version", R"("2")"}, {"items", "{}"}},
  });
  checkRecordTable(RecordTable<ReaderGuideItemDto>{
      .nullKeys = {"category", "title", "body"},
      .wrongKinds = {{"category", "0"}, {"title", "[]"}, {"body", "{}"}},
  });
}

TEST(RulesPanel, DefaultsAreNestedRecords) {
  // A missing panel and an empty one must be equal, so callers can read nested members without
  // first testing for presence.
  const RulesPanelDto panel = decodeJson<RulesPanelResponseDto>("{}").rulesPanel;
  EXPECT_EQ(panel.rating.tier, "");
  EXPECT_EQ(panel.readerGuide.schemaVersion, 1);
  EXPECT_TRUE(panel.readerGuide.items.empty());
  EXPECT_EQ(decodeJson<RulesPanelResponseDto>(R"({"rules_panel":{}})").rulesPanel, panel);
  EXPECT_EQ(ReaderGuideItemDto{}.category, "world_mechanics");
  // The order of this list is part of the comparison, and its first entry is also the default
  // category.
  EXPECT_EQ(ReaderGuideItemDto::categories, (std::array<std::string_view, 4>{"world_mechanics", "powers_technology",
                                                                             "society_customs", "how_to_play"}));
}

TEST(RulesPanel, KeepsListsAndEntriesAsSent) {
  // This input mixes repeats, an empty topic, raw entries of several kinds, an unknown key and a
  // category outside the known four.
  const auto panel = decodeJson<RulesPanelDto>(
      R"({"world_title":"W","rating":{"tier":"mature","x":1},"blocked_topics":["z","a","z",""],)"
      R"("signature_rules":["text",{"rule":1},null],"canon_rules":[1.50,true],"global_facts":[[]],)"
      R"("reader_guide":{"schema_version":2,"items":[{"title":"T"},{"category":"lore","body":"B"},)"
      R"({"category":null}]}})");
  EXPECT_EQ(panel.worldTitle, "W");
  EXPECT_EQ(panel.rating.tier, "mature");
  EXPECT_EQ(panel.blockedTopics, (std::vector<std::string>{"z", "a", "z", ""}));
  // A null entry is kept as a null element, which equals a default-built JsonElement. Dropping it
  // would shift the entries after it.
  EXPECT_EQ(panel.signatureRules,
            (std::vector<JsonElement>{parseJson(R"("text")"), parseJson(R"({"rule":1})"), JsonElement()}));
  EXPECT_EQ(panel.canonRules, (std::vector<JsonElement>{parseJson("1.50"), parseJson("true")}));
  // The category "lore" is accepted though it is not among the listed categories. A null category
  // takes the default, so the third item equals a default item.
  EXPECT_EQ(panel.readerGuide,
            (ReaderGuideDto{.schemaVersion = 2,
                            .items = {{.title = "T"}, {.category = "lore", .body = "B"}, ReaderGuideItemDto{}}}));
  // Raw numbers keep their spelling, so 1.50 is not shortened to 1.5. The third item goes out as
  // {} because its category is the default, and the unknown key inside rating is gone.
  EXPECT_EQ(encodeJson(panel),
            R"({"world_title":"W","rating":{"tier":"mature"},"blocked_topics":["z","a","z",""],)"
            R"("signature_rules":["text",{"rule":1},null],"canon_rules":[1.50,true],"global_facts":[[]],)"
            R"("reader_guide":{"schema_version":2,"items":[{"title":"T"},{"category":"lore","body":"B"},{}]}})");
}

}  // namespace
}  // namespace talvora::core::model
