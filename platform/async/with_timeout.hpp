/*
 * Races the task against delay(limit) in a parallel group on the caller's executor. The first to
 * end makes the group cancel the other, and the group resumes only when both have ended, so a task
 * slow to react to cancellation holds up the TimeoutError.
 */
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"
#include "platform/async/task.hpp"
#include "platform/async/time.hpp"

namespace talvora::platform::async {

// The time limit of withTimeout ran out. It is an ordinary failure, not a cancellation.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(std::chrono::milliseconds limit)
      : std::runtime_error("Timed out after " + std::to_string(limit.count()) + " ms"), limit_(limit) {}
  std::chrono::milliseconds limit() const noexcept { return limit_; }

 private:
  std::chrono::milliseconds limit_;
};

// Runs task; when it has not ended within limit it is cancelled, awaited, and TimeoutError
// is thrown.
template <class T>
Task<T> withTimeout(std::chrono::milliseconds limit, Task<T> task) {
  namespace ex = boost::asio::experimental;
  auto executor = co_await boost::asio::this_coro::executor;
  if constexpr (std::is_void_v<T>) {
    auto [order, taskError, timerError] =
        co_await ex::make_parallel_group(boost::asio::co_spawn(executor, std::move(task), boost::asio::deferred),
                                         boost::asio::co_spawn(executor, delay(limit), boost::asio::deferred))
            .async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
    // order lists the operations as they finished: 0 is the task, 1 the delay. With a limit of 50
    // ms, a task ending at 30 ms gives order[0] == 0, and its own result or failure is passed on.
    if (order[0] == 0) {
      if (taskError) std::rethrow_exception(taskError);
      co_return;
    }
    // The delay fails when the caller itself is cancelled; that must surface as a cancellation,
    // not as a timeout.
    if (timerError) std::rethrow_exception(timerError);
    throw TimeoutError(limit);
  } else {
    auto [order, taskError, value, timerError] =
        co_await ex::make_parallel_group(boost::asio::co_spawn(executor, std::move(task), boost::asio::deferred),
                                         boost::asio::co_spawn(executor, delay(limit), boost::asio::deferred))
            .async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
    if (order[0] == 0) {
      // Checked before value is touched: a failed task delivers only a default-constructed one.
      if (taskError) std::rethrow_exception(taskError);
      co_return std::move(value);
    }
    if (timerError) std::rethrow_exception(timerError);
    throw TimeoutError(limit);
  }
}

}  // namespace talvora::platform::async
