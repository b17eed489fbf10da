#pragma once
// The body of one player turn: the reader's words, a chosen option or a structured
// action. The same JSON text is the request body and the turn outbox's stored payload.

#include <optional>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct TurnActionDto {
  std::string verb;                         // "move", "retreat" or "observe"
  std::optional<std::string> toLocationId;  // "move" only
  std::optional<std::string> source;        // "observe" only: "autoplay" when continued automatically

  bool operator==(const TurnActionDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("verb", &TurnActionDto::verb), field("to_location_id", &TurnActionDto::toLocationId),
                  field("source", &TurnActionDto::source));
  }
};

struct TurnRequestDto {
  std::optional<std::string> content;
  std::optional<std::string> choiceId;
  // A version 4 UUID, lower-case with hyphens; the same for every attempt of one turn.
  std::string requestId;
  // The session's last known head; "" when it is known to have none (and still sent),
  // null when nothing is known.
  std::optional<std::string> expectedTurnHead;
  std::optional<TurnActionDto> action;

  bool operator==(const TurnRequestDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("content", &TurnRequestDto::content), field("choice_id", &TurnRequestDto::choiceId),
                  required("request_id", &TurnRequestDto::requestId),
                  field("expected_turn_head", &TurnRequestDto::expectedTurnHead),
                  field("action", &TurnRequestDto::action));
  }
};

}  // namespace talvora::core::model
