/*
 * Checks how the world clock records decode, fill in defaults and encode, and what text clock()
 * makes of an hour and a minute.
 */
#include "core/model/world_clock.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(WorldClock, RecordTables) {
  checkRecordTable(RecordTable<WorldClockDto>{
      .nullKeys = {"current_time", "is_paused"},
      .wrongKinds = {{"current_time", R"("07:05")"},
                     {"current_time", R"({"hour":"7"})", " at $.current_time.hour"},
                     {"is_paused", "0"}},
  });
  // 4294967296 is two to the power 32, one more than 32 unsigned bits can hold. It must be
  // refused, not wrapped round to day 0.
  checkRecordTable(RecordTable<WorldTimeDto>{
      .nullKeys = {"hour", "minute", "day"},
      .wrongKinds = {{"hour", "7.5"}, {"minute", R"("5")"}, {"day", "4294967296"}},
  });
  EXPECT_EQ(WorldTimeDto{}.day, 1);
  // Day 1 and minute 0 are defaults, so only the hour is written.
  EXPECT_EQ(encodeJson(WorldClockDto{.currentTime = WorldTimeDto{.hour = 7, .day = 1}, .isPaused = true}),
            R"({"current_time":{"hour":7},"is_paused":true})");
  // Day 0 differs from the default of 1 and therefore has to appear.
  EXPECT_EQ(encodeJson(WorldTimeDto{.day = 0}), R"({"day":0})");
}

TEST(WorldClock, ClockPadsEachNumberToTwoCharacters) {
  struct Case {
    std::int32_t hour, minute;
    std::string clock;
  };
  // The width counts the minus sign: 9 becomes "09", but -5 already fills two characters. Nothing
  // is clamped or wrapped, so 24:60 stays as it is.
  const std::vector<Case> cases = {
      {7, 5, "07:05"},     {0, 0, "00:00"},    {23, 59, "23:59"},
      {24, 60, "24:60"},   {123, 4, "123:04"}, {-5, 3, "-5:03"},
      {-12, -1, "-12:-1"}, {9, 100, "09:100"}, {INT_MIN, INT_MAX, "-2147483648:2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((WorldTimeDto{.hour = c.hour, .minute = c.minute}.clock()), c.clock) << c.clock;
  }
  // The day plays no part in the text.
  EXPECT_EQ((WorldTimeDto{.hour = 7, .minute = 5, .day = 3}.clock()),
            (WorldTimeDto{.hour = 7, .minute = 5, .day = 9}.clock()));
  EXPECT_EQ(decodeJson<WorldClockDto>(R"({"current_time":{"hour":7,"minute":5,"day":2}})").currentTime->clock(),
            "07:05");
}

}  // namespace
}  // namespace talvora::core::model
