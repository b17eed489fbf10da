#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/common/app_result.hpp"
#include "core/model/turn_result.hpp"

namespace talvora::core::session {

using TurnResult = common::AppResult<model::TurnResultDto>;

inline constexpr std::string_view kSceneContractFailed = "SCENE_CONTRACT_FAILED";

// An answer that is not this turn's: its head did not move past the request's expected
// head, or its message is shown already. The server played nothing for it, so the row
// stays and the attempt counts as a transport failure, retried like one.
class EarlierAnswerException : public std::runtime_error {
 public:
  EarlierAnswerException() : std::runtime_error("The answer is an earlier turn's") {}
};

// What a failed attempt writes to its row.
struct OutboxRowUpdate {
  enum class Mark { Retrying, Failed };
  Mark mark;
  std::optional<std::string> errorCode;  // a failed row always carries one
  bool operator==(const OutboxRowUpdate&) const = default;
};

// How the outbox records a failed attempt: the row update, and the result the turn ends
// with unless it is tried again. Only a row left retrying may be tried again.
struct RecordedFailure {
  OutboxRowUpdate rowUpdate;
  TurnResult result;
  bool retryable() const { return rowUpdate.mark == OutboxRowUpdate::Mark::Retrying; }
};

// The failure table: a refused scene fails the turn for good; an ApiException is retried
// for 429, 5xx and a 409 the backend marked retryable, and fails otherwise; any other
// failure is a network error, retried, its row naming the failure's type. Takes ordinary
// failures only: a cancellation or out of memory never reaches the table.
RecordedFailure recordedFailure(const std::exception_ptr& failure);

// The result of a turn whose answer broke the scene rules.
TurnResult sceneContractFailure(std::string message);

}  // namespace talvora::core::session
