/*
 * Checks the travel record and the destinations nested in it: accepted kinds, defaults, decoding
 * in the order sent, and writing without values that equal their defaults.
 */
#include "core/model/travel_records.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(TravelRecords, RecordTables) {
  // can_retreat takes a real boolean and not a word, and wrong_turns refuses 1.0 since integer
  // keys need a number spelled without a fraction. A text value for minutes is traced to its
  // destination by index.
  checkRecordTable(RecordTable<TravelDto>{
      .nullKeys = {"current_location_id", "destinations", "can_retreat", "wrong_turns"},
      .wrongKinds = {{"current_location_id", "4"},
                     {"destinations", "{}"},
                     {"destinations", "[null]", " at $.destinations[0]"},
                     {"destinations", R"([{"minutes":"5"}])", " at $.destinations[0].minutes"},
                     {"can_retreat", R"("yes")"},
                     {"wrong_turns", "1.0"}},
  });
  // The minutes value is one past the 32-bit signed maximum of 2147483647.
  checkRecordTable(RecordTable<TravelDestinationDto>{
      .nullKeys = {"location_id", "name", "connection_type", "minutes"},
      .wrongKinds = {{"location_id", "[]"}, {"name", "1"}, {"connection_type", "true"}, {"minutes", "2147483648"}},
  });
  EXPECT_EQ(TravelDestinationDto{}.connectionType, "passage");
}

TEST(TravelRecords, DecodesDestinationsInOrderAndWritesOnlyWhatDiffers) {
  // The second destination sends just an id and the unknown key x, so it must decode with defaults
  // and without failing. Location "b" comes before "a" so that any sorting would show up.
  const auto travel = decodeJson<TravelDto>(
      R"({"wrong_turns":2,"can_retreat":true,"current_location_id":"hall","destinations":[)"
      R"({"location_id":"b","name":"Bay","connection_type":"road","minutes":15},{"location_id":"a","x":[]}]})");
  EXPECT_EQ(travel,
            (TravelDto{.currentLocationId = "hall",
                       .destinations = {{.locationId = "b", .name = "Bay", .connectionType = "road", .minutes = 15},
                                        {.locationId = "a"}},
                       .canRetreat = true,
                       .wrongTurns = 2}));
  // The second destination shrinks to its id: its connection type is the default "passage", so it
  // is left out, while "road" in the first is written.
  EXPECT_EQ(encodeJson(travel),
            R"({"current_location_id":"hall","destinations":[{"location_id":"b","name":"Bay",)"
            R"("connection_type":"road","minutes":15},{"location_id":"a"}],"can_retreat":true,"wrong_turns":2})");
}

}  // namespace
}  // namespace talvora::core::model
