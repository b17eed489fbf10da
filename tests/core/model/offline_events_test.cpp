/*
 * Checks offline event pages and their events in both directions, first with shared tables of null
 * and wrong-kind inputs, then with exact values and texts. Elapsed hours may be fractional while
 * the counters must be integers, and the record passes on what it was sent without reconciling its
 * parts.
 */
#include "core/model/offline_events.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(OfflineEvents, RecordTables) {
  checkRecordTable(RecordTable<OfflineEventsDto>{
      .nullKeys = {"events", "world_elapsed_hours", "total", "returned", "has_more"},
      .wrongKinds = {{"events", "{}"},
                     {"events", R"([{},"e2"])", " at $.events[1]"},
                     {"events", R"([{"event_id":3}])", " at $.events[0].event_id"},
                     {"world_elapsed_hours", R"("3")"},
                     {"total", "1.5"},
                     {"returned", R"("2")"},
                     {"has_more", "1"}},
  });
  checkRecordTable(RecordTable<OfflineEventDto>{
      .nullKeys = {"event_id", "event_type", "description", "world_time"},
      .wrongKinds = {{"event_type", "1"}, {"description", "[]"}, {"world_time", "12"}},
  });
}

TEST(OfflineEvents, TakesHoursAndCountersAsSent) {
  // A whole number in the text is accepted for the hours and becomes 3.0, while total refuses 1.5
  // in the table above.
  EXPECT_EQ(decodeJson<OfflineEventsDto>(R"({"world_elapsed_hours":3})").worldElapsedHours, 3.0);
  EXPECT_EQ(decodeJson<OfflineEventsDto>(R"({"world_elapsed_hours":1.5})").worldElapsedHours, 1.5);
  // Two events arrive with total 1 and returned 5. Decoding keeps all three as they are, so
  // callers cannot take either counter as the list length.
  const auto page = decodeJson<OfflineEventsDto>(
      R"({"events":[{"event_id":"e1","event_type":"storm","description":"D","world_time":"Day 2"},{}],)"
      R"("total":1,"returned":5,"has_more":true})");
  EXPECT_EQ(page, (OfflineEventsDto{
                      .events = {{.eventId = "e1", .eventType = "storm", .description = "D", .worldTime = "Day 2"},
                                 OfflineEventDto{}},
                      .total = 1,
                      .returned = 5,
                      .hasMore = true}));
  // The default event is still written as {}, because dropping it would change the length of the
  // list.
  EXPECT_EQ(encodeJson(page),
            R"({"events":[{"event_id":"e1","event_type":"storm","description":"D","world_time":"Day 2"},{}],)"
            R"("total":1,"returned":5,"has_more":true})");
  // Whole hours keep a fraction part in the output.
  EXPECT_EQ(encodeJson(OfflineEventsDto{.worldElapsedHours = 2.0}), R"({"world_elapsed_hours":2.0})");
}

}  // namespace
}  // namespace talvora::core::model
