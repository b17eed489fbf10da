#pragma once
// The clock of a session's story world.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct WorldTimeDto {
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t day = 1;

  // "HH:MM": each number as it is, padded with zeros to two characters, the sign
  // counted; no range check, no carrying, and the day takes no part.
  std::string clock() const;

  bool operator==(const WorldTimeDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("hour", &WorldTimeDto::hour), field("minute", &WorldTimeDto::minute),
                  field("day", &WorldTimeDto::day));
  }
};

struct WorldClockDto {
  std::optional<WorldTimeDto> currentTime;
  bool isPaused = false;

  bool operator==(const WorldClockDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("current_time", &WorldClockDto::currentTime), field("is_paused", &WorldClockDto::isPaused));
  }
};

}  // namespace talvora::core::model
