#pragma once
// The verdict of a streamed turn: the finished turn, or the failure the backend reported.

#include <cstdint>
#include <memory>
#include <variant>

#include "core/model/turn_result.hpp"
#include "core/network/api_exception.hpp"

namespace talvora::core::network {

namespace stream_terminal_kind {

struct Scene {
  std::int32_t status = 200;
  model::TurnResultDto turn;

  bool operator==(const Scene&) const = default;
};

// Equal when the statuses are equal and both hold the very same exception.
struct Error {
  std::int32_t status = 0;
  std::shared_ptr<const ApiException> exception;

  bool operator==(const Error&) const = default;
};

}  // namespace stream_terminal_kind

struct StreamTerminal : std::variant<stream_terminal_kind::Scene, stream_terminal_kind::Error> {
  using Scene = stream_terminal_kind::Scene;
  using Error = stream_terminal_kind::Error;
  using variant::variant;

  std::int32_t status() const {
    return std::visit([](const auto& v) { return v.status; }, static_cast<const variant&>(*this));
  }
};

}  // namespace talvora::core::network
