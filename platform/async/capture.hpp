#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/async/task.hpp"
#include "platform/base/failure.hpp"

namespace talvora::platform::async {

// What an awaited task ended with: its value, or the ordinary failure it threw.
template <class T>
class Outcome {
 public:
  explicit Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  explicit Outcome(std::exception_ptr failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool succeeded() const noexcept { return state_.index() == 0; }
  // Empty when the task succeeded.
  std::exception_ptr failure() const noexcept { return succeeded() ? std::exception_ptr() : std::get<1>(state_); }
  // The value; rethrows the failure when there is none.
  T& value() & {
    if (!succeeded()) std::rethrow_exception(std::get<1>(state_));
    return std::get<0>(state_);
  }
  T&& value() && { return std::move(value()); }

 private:
  std::variant<T, std::exception_ptr> state_;
};

template <>
class Outcome<void> {
 public:
  Outcome() = default;
  explicit Outcome(std::exception_ptr failure) : failure_(std::move(failure)) {}

  bool succeeded() const noexcept { return !failure_; }
  std::exception_ptr failure() const noexcept { return failure_; }
  void value() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

// Awaits the task and hands back how it ended, for code that records or reports failures
// instead of letting them unwind: `Outcome<T> o = co_await capture(std::move(task));`.
// A cancellation, out of memory and anything that is not a std::exception are never
// captured: they propagate from the co_await as they were thrown.
template <class T>
Task<Outcome<T>> capture(Task<T> task) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      co_return Outcome<void>();
    } else {
      T value = co_await std::move(task);
      co_return Outcome<T>(std::move(value));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!base::isOrdinaryFailure(failure)) std::rethrow_exception(failure);
  co_return Outcome<T>(std::move(failure));
}

// Best effort: awaits the task for its effect and drops an ordinary failure; what capture
// lets through passes here too.
template <class T>
Task<void> ignoreFailure(Task<T> task) {
  (void)co_await capture(std::move(task));
}

// The same rule for a call that does not suspend.
template <class F>
requires std::invocable<F&>
void ignoreFailure(F&& call) {
  try {
    std::invoke(call);
  } catch (...) {
    if (!base::isOrdinaryFailure(std::current_exception())) throw;
  }
}

}  // namespace talvora::platform::async
