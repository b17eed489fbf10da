/*
 * Covers the sidebar's state: typed parts such as progress, mysteries and time gates sit beside
 * relationship and inventory data that is kept as raw JSON trees. The tests check which kinds each
 * key accepts, that the trees survive decoding and encoding unchanged, and how a mystery works out
 * its id, its clue count and whether it is solved. The solved rule rests on the same clue count
 * that the last test pins by itself.
 */
#include "core/model/sidebar_state.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using platform::json::JsonElement;
using platform::json::JsonObject;
using platform::json::parseJson;
using testing::checkRecordTable;
using testing::decodeError;
using testing::RecordTable;

TEST(SidebarState, RecordTables) {
  // Clues must be objects, so text or null inside the list is refused, and the path names both
  // positions: the first clue of the first mystery is $.mysteries[0].clues[0].
  checkRecordTable(RecordTable<SidebarStateDto>{
      .nullKeys = {"progress", "relationships", "cast_relations", "inventory", "mysteries", "time_gates"},
      .wrongKinds = {{"progress", "[]"},
                     {"relationships", "[]"},
                     {"cast_relations", R"("x")"},
                     {"inventory", "{}"},
                     {"mysteries", "{}"},
                     {"mysteries", R"([{},"m2"])", " at $.mysteries[1]"},
                     {"mysteries", R"([{"clues":["a clue"]}])", " at $.mysteries[0].clues[0]"},
                     {"mysteries", R"([{"clues":[null]}])", " at $.mysteries[0].clues[0]"},
                     {"time_gates", "[1]", " at $.time_gates[0]"}},
  });
  // An integer key goes by how the number is spelled: 2.0 is refused although its value is whole,
  // as is 1e1 for clues_found below.
  checkRecordTable(RecordTable<SidebarProgressDto>{
      .nullKeys = {"chapter_current", "chapter_total"},
      .wrongKinds = {{"chapter_current", R"("2")"}, {"chapter_total", "2.0"}},
  });
  checkRecordTable(RecordTable<MysteryDto>{
      .nullKeys = {"mystery_id", "_id", "title", "description", "total_clues", "clues_found", "clues", "solved",
                   "status"},
      .wrongKinds = {{"mystery_id", "1"},
                     {"total_clues", R"("3")"},
                     {"clues_found", "1e1"},
                     {"clues", "{}"},
                     {"solved", R"("true")"},
                     {"status", "true"}},
  });
  checkRecordTable(RecordTable<TimeGateDto>{
      .nullKeys = {"gate_id", "label", "available_at", "available_at_label", "reason", "alternative"},
      .wrongKinds = {{"gate_id", "{}"}, {"available_at", "1700000000"}, {"reason", "[]"}},
  });
  // The current chapter starts at 1, not 0. That makes 0 a value that differs from the default, so
  // it has to be written, as the last check in this test shows.
  EXPECT_EQ(SidebarProgressDto{}.chapterCurrent, 1);
  EXPECT_EQ(MysteryDto{}.status, "open");
  EXPECT_EQ(encodeJson(SidebarProgressDto{.chapterCurrent = 0}), R"({"chapter_current":0})");
}

TEST(SidebarState, KeepsTreesAndEntriesAsSent) {
  const auto state = decodeJson<SidebarStateDto>(
      R"({"time_gates":[{"gate_id":"g1","available_at":"2030-01-01","available_at_label":null}],)"
      R"("inventory":[3,"key",{"item":"lamp"},null],"relationships":{"ann":{"trust":2}},)"
      R"("mysteries":[{"mystery_id":"m1","clues":[{"c":1},{}]}],"progress":{"chapter_total":5},"cast_relations":{}})");
  // chapter_current was not sent, so it takes its default of 1 and is again left out when the
  // state is written below.
  EXPECT_EQ(state.progress, (SidebarProgressDto{.chapterCurrent = 1, .chapterTotal = 5}));
  EXPECT_EQ(state.relationships, JsonObject(parseJson(R"({"ann":{"trust":2}})")));
  // Inventory entries may be of mixed kinds. The trailing null is an entry in its own right, equal
  // to a default-built element, and must not be dropped.
  EXPECT_EQ(state.inventory, (std::vector<JsonElement>{parseJson("3"), parseJson(R"("key")"),
                                                       parseJson(R"({"item":"lamp"})"), JsonElement()}));
  ASSERT_EQ(state.mysteries.size(), 1u);
  EXPECT_EQ(state.mysteries[0].clues.size(), 2u);
  EXPECT_EQ(state.timeGates, (std::vector<TimeGateDto>{{.gateId = "g1", .availableAt = "2030-01-01"}}));
  // The empty cast_relations object and the null available_at_label both vanish on writing,
  // whereas the null inside inventory stays because it is part of the data.
  EXPECT_EQ(encodeJson(state),
            R"({"progress":{"chapter_total":5},"relationships":{"ann":{"trust":2}},)"
            R"("inventory":[3,"key",{"item":"lamp"},null],"mysteries":[{"mystery_id":"m1","clues":[{"c":1},{}]}],)"
            R"("time_gates":[{"gate_id":"g1","available_at":"2030-01-01"}]})");
  // When the root itself has the wrong kind, the path is just $.
  EXPECT_EQ(decodeError<SidebarStateDto>(R"([])"), "Expected an object but found an array at $");
}

TEST(SidebarState, MysterySolvedRule) {
  struct Case {
    std::string mystery;
    bool solved;
  };
  // Any one of three things solves a mystery: the solved flag, a status of exactly "solved", or
  // enough clues when total_clues is above zero. The clue count is the larger of clues_found and
  // the list's length, so 1 found with three listed meets a total of 3, while 2 found with two
  // listed does not. A total of 0 or -1 can't be met by clues, however many were found.
  const std::vector<Case> cases = {
      {"{}", false},
      {R"({"solved":true})", true},
      {R"({"status":"solved"})", true},
      {R"({"status":"Solved"})", false},
      {R"({"status":" solved"})", false},
      {R"({"status":"solved "})", false},
      {R"({"status":"open","total_clues":3,"clues_found":1,"clues":[{},{},{}]})", true},
      {R"({"total_clues":3,"clues_found":3})", true},
      {R"({"total_clues":3,"clues_found":2,"clues":[{},{}]})", false},
      {R"({"total_clues":3,"clues_found":5})", true},
      {R"({"total_clues":0,"clues_found":5})", false},
      {R"({"total_clues":-1,"clues_found":5,"clues":[{}]})", false},
      {R"({"total_clues":0,"status":"solved"})", true},
      {R"({"total_clues":1,"clues_found":-3,"clues":[{}]})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeJson<MysteryDto>(c.mystery).isSolved(), c.solved) << c.mystery;
}

TEST(SidebarState, MysteryEffectiveValues) {
  EXPECT_EQ(decodeJson<MysteryDto>(R"({"mystery_id":"","_id":"r1"})").effectiveId(), "r1");
  // Blank is not empty: a single space is kept as the id and _id is not consulted.
  EXPECT_EQ(decodeJson<MysteryDto>(R"({"mystery_id":" ","_id":"r1"})").effectiveId(), " ");
  EXPECT_EQ(decodeJson<MysteryDto>(R"({"mystery_id":"m1","_id":"r1"})").effectiveId(), "m1");
  // The larger count wins in either direction: two listed clues beat a stated 1, and in the next
  // check a stated 4 beats one listed clue.
  EXPECT_EQ(decodeJson<MysteryDto>(R"({"clues_found":1,"clues":[{},{}]})").effectiveCluesFound(), 2);
  EXPECT_EQ(decodeJson<MysteryDto>(R"({"clues_found":4,"clues":[{}]})").effectiveCluesFound(), 4);
  // A list's length is never below zero, so taking the larger of -2 and 0 also keeps a negative
  // count from getting through.
  EXPECT_EQ(decodeJson<MysteryDto>(R"({"clues_found":-2})").effectiveCluesFound(), 0);
}

}  // namespace
}  // namespace talvora::core::model
