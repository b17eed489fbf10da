#pragma once
// Calls whose ordinary failures count as "no answer": the engine's secondary reads.

#include <optional>
#include <utility>

#include "platform/async/capture.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

// The call's answer, or nothing when it fails in an ordinary way; cancellation and fatal
// errors pass.
template <class T>
platform::async::Task<std::optional<T>> orNothing(platform::async::Task<std::optional<T>> call) {
  platform::async::Outcome<std::optional<T>> outcome = co_await platform::async::capture(std::move(call));
  if (!outcome.succeeded()) co_return std::nullopt;
  co_return std::move(outcome).value();
}

}  // namespace talvora::feature::session
