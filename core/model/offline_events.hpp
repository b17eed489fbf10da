#pragma once
// What happened in the story world while the reader was away, one page at a time. The
// session engine joins pages by copying with changes; the records hold no paging logic.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct OfflineEventDto {
  std::string eventId;
  std::string eventType;
  std::string description;
  std::optional<std::string> worldTime;  // the backend's text, not parsed

  bool operator==(const OfflineEventDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using E = OfflineEventDto;
    return fields(field("event_id", &E::eventId), field("event_type", &E::eventType),
                  field("description", &E::description), field("world_time", &E::worldTime));
  }
};

// The counters are taken as sent, even when they disagree with the events.
struct OfflineEventsDto {
  std::vector<OfflineEventDto> events;
  double worldElapsedHours = 0.0;
  std::int32_t total = 0;
  std::int32_t returned = 0;
  bool hasMore = false;

  bool operator==(const OfflineEventsDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = OfflineEventsDto;
    return fields(field("events", &P::events), field("world_elapsed_hours", &P::worldElapsedHours),
                  field("total", &P::total), field("returned", &P::returned), field("has_more", &P::hasMore));
  }
};

}  // namespace talvora::core::model
