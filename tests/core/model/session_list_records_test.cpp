/*
 * Pins how the session list's records are read from JSON and written back, and how list rows
 * derive their shown values from them. A page holds rows, and a row nests stored progress,
 * computed progress and a story, so the first two tests cover the decoding that the later ones
 * build on. Those later tests decode small one-row snippets and pass the result to the helper
 * functions that give a row's id, title, status and started flag.
 */
#include "core/model/session_list_records.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(SessionListRecords, RecordTables) {
  // A bad value deep inside a row fails the decoding of the whole page, and the expected text
  // carries the path to it: a number in the second row's story tags is reported at
  // $.sessions[1].story.tags[0].
  checkRecordTable(RecordTable<SessionsPageDto>{
      .nullKeys = {"sessions", "total"},
      .wrongKinds = {{"sessions", "{}"},
                     {"sessions", "[null]", " at $.sessions[0]"},
                     {"sessions", R"([{},{"story":{"tags":[2]}}])", " at $.sessions[1].story.tags[0]"},
                     {"total", R"("3")"}},
  });
  // updated_at is text, so a numeric timestamp is refused. The version fields take whole numbers,
  // which rules out both 1.5 and the quoted "2", and update_available does not accept 0 in place
  // of false.
  checkRecordTable(RecordTable<SessionSummaryDto>{
      .nullKeys = {"session_id", "_id", "story_id", "status", "progress", "computed_progress", "last_cliffhanger",
                   "updated_at", "story_title", "story_version", "story_current_version", "update_available", "story"},
      .wrongKinds = {{"session_id", "1"},
                     {"status", "false"},
                     {"progress", "[]"},
                     {"computed_progress", R"({"percentage":"40"})", " at $.computed_progress.percentage"},
                     {"updated_at", "1700000000"},
                     {"story_version", "1.5"},
                     {"story_version", R"("2")"},
                     {"story_current_version", "true"},
                     {"update_available", "0"},
                     {"story", R"("s1")"}},
  });
  // -2147483649 is one below the smallest 32-bit signed integer, so this count must fail rather
  // than wrap round to a positive value.
  checkRecordTable(RecordTable<StoredProgressDto>{
      .nullKeys = {"current_event_id", "current_event_order", "current_scene_id", "completed_event_ids",
                   "branch_choices_made"},
      .wrongKinds = {{"current_event_id", "5"},
                     {"current_event_order", R"("5")"},
                     {"completed_event_ids", R"(["e1",7])", " at $.completed_event_ids[1]"},
                     {"branch_choices_made", "-2147483649"}},
  });
}

TEST(SessionListRecords, DecodesARowWithItsNestedRecords) {
  const SessionsPageDto page = decodeJson<SessionsPageDto>(
      R"({"total":2,"sessions":[{"session_id":"s1","status":"paused","story_version":3,"story_current_version":4,)"
      R"("update_available":true,"story_title":"Kept","last_cliffhanger":"Then...","updated_at":"yesterday",)"
      R"("progress":{"current_event_id":"e2","current_event_order":2,"completed_event_ids":["e1"],)"
      R"("branch_choices_made":1},"computed_progress":{"percentage":40,"current_event":2},)"
      R"("story":{"story_id":"st","title":"Card"}},{"_id":"r2"}]})");
  // The fatal assertion ends the test here if a row is missing, because the checks below index
  // into the vector.
  ASSERT_EQ(page.sessions.size(), 2u);
  EXPECT_EQ(page.total, 2);
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas between the initialisers would otherwise split the macro's arguments. Fields not named
  // here must hold their defaults, since the whole record is compared.
  EXPECT_EQ(page.sessions[0], (SessionSummaryDto{
                                  .sessionId = "s1",
                                  .status = "paused",
                                  .progress = StoredProgressDto{.currentEventId = "e2",
                                                                .currentEventOrder = 2,
                                                                .completedEventIds = {"e1"},
                                                                .branchChoicesMade = 1},
                                  .computedProgress = ProgressDto{.percentage = 40.0, .currentEvent = 2},
                                  .lastCliffhanger = "Then...",
                                  .updatedAt = "yesterday",
                                  .storyTitle = "Kept",
                                  .storyVersion = 3,
                                  .storyCurrentVersion = 4,
                                  .updateAvailable = true,
                                  .story = StoryDto{.storyId = "st", .title = "Card"},
                              }));
  // A row that sends nothing but _id is still valid and leaves the other fields at their defaults.
  EXPECT_EQ(page.sessions[1], SessionSummaryDto{.id = "r2"});
  // Writing may leave out defaults, so the round trip is checked on records and not on text: what
  // is dropped on writing must come back as the same value on reading.
  EXPECT_EQ(decodeJson<SessionsPageDto>(encodeJson(page)), page);
}

TEST(SessionListRecords, RowIdTitleAndStatusAsTheListShowsThem) {
  struct Case {
    std::string row;
    std::string id, title, status;
  };
  const std::vector<Case> cases = {
      {"{}", "", "", "active"},
      {R"({"session_id":"s1","_id":"r1"})", "s1", "", "active"},
      {R"({"session_id":"","_id":"r1"})", "r1", "", "active"},
      {R"({"session_id":" ","_id":"r1"})", " ", "", "active"},
      {R"({"status":" \t\u3000"})", "", "", "active"},
      {R"({"status":"paused"})", "", "", "paused"},
      {R"({"status":" paused "})", "", "", " paused "},
      {R"({"story":{"title":" Card "},"story_title":"Kept"})", "", " Card ", "active"},
      {R"({"story":{"title":"  "},"story_title":"Kept"})", "", "Kept", "active"},
      {R"({"story":{},"story_title":"Kept"})", "", "Kept", "active"},
      {R"({"story":{"title":" "},"story_title":"\u00a0"})", "", "", "active"},
      {R"({"story":{"title":" "}})", "", "", "active"},
      {R"({"story_title":"Kept"})", "", "Kept", "active"},
  };
  for (const auto& c : cases) {
    const auto row = decodeJson<SessionSummaryDto>(c.row);
    EXPECT_EQ(row.effectiveId(), c.id) << c.row;
    EXPECT_EQ(sessionListTitle(row), c.title) << c.row;
    EXPECT_EQ(sessionListStatus(row), c.status) << c.row;
  }
}

TEST(SessionListRecords, StartedNeedsACompletedOrANonBlankCurrentEvent) {
  struct Case {
    std::string row;
    bool started;
  };
  // Progress counts as started when the completed list has an entry, even an empty string, or when
  // the current event id is not blank. An event order of 4 beside an empty id is not enough, and
  // neither is a computed percentage of 50, as that sits outside the stored progress.
  const std::vector<Case> cases = {
      {"{}", false},
      {R"({"progress":null})", false},
      {R"({"progress":{}})", false},
      {R"({"progress":{"completed_event_ids":["e1"]}})", true},
      {R"({"progress":{"completed_event_ids":[""]}})", true},
      {R"({"progress":{"current_event_id":"e1"}})", true},
      {R"({"progress":{"current_event_id":" "}})", false},
      {R"({"progress":{"current_event_id":"","current_event_order":4}})", false},
      {R"({"progress":{"current_event_id":" ","completed_event_ids":["e1"]}})", true},
      {R"({"computed_progress":{"percentage":50}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionListStarted(decodeJson<SessionSummaryDto>(c.row)), c.started) << c.row;
  }
}

}  // namespace
}  // namespace talvora::core::model
