#pragma once
// Where the reader is in the story world and where they can go next. A journey itself
// is a turn with a "move" or "retreat" action, not part of these records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct TravelDestinationDto {
  std::string locationId;
  std::string name;
  std::string connectionType = "passage";
  std::int32_t minutes = 0;

  bool operator==(const TravelDestinationDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using D = TravelDestinationDto;
    return fields(field("location_id", &D::locationId), field("name", &D::name),
                  field("connection_type", &D::connectionType), field("minutes", &D::minutes));
  }
};

struct TravelDto {
  std::optional<std::string> currentLocationId;
  std::vector<TravelDestinationDto> destinations;  // in the backend's order
  bool canRetreat = false;
  std::int32_t wrongTurns = 0;

  bool operator==(const TravelDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using T = TravelDto;
    return fields(field("current_location_id", &T::currentLocationId), field("destinations", &T::destinations),
                  field("can_retreat", &T::canRetreat), field("wrong_turns", &T::wrongTurns));
  }
};

}  // namespace talvora::core::model
