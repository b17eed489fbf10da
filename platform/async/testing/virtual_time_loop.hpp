#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async/task.hpp"
#include "platform/async/time.hpp"

namespace talvora::platform::async::testing {

// A loop for tests: its clock stands still until the test moves it, so delays of any
// length complete at once and in deadline order.
class VirtualTimeLoop {
 public:
  VirtualTimeLoop();
  // Waits for work still running elsewhere to let go of the context first.
  ~VirtualTimeLoop();
  VirtualTimeLoop(const VirtualTimeLoop&) = delete;
  VirtualTimeLoop& operator=(const VirtualTimeLoop&) = delete;

  boost::asio::io_context& context() noexcept { return context_; }
  Executor executor() { return context_.get_executor(); }
  std::int64_t now() const { return time_->nowMillis(); }

  // Runs every handler that is ready, and waits for work running elsewhere (worker pool,
  // engines) to post back, without moving time.
  void runCurrent();
  // Moves time forward, completing due delays in deadline order.
  void advanceBy(std::int64_t ms);
  // Moves time forward until no delay is pending.
  void advanceUntilIdle();

  // Starts task and runs the loop, moving time as needed, until it ends. Returns its result
  // or rethrows its failure.
  template <class T>
  T run(Task<T> task) {
    std::exception_ptr failure;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    if constexpr (std::is_void_v<T>) {
      boost::asio::co_spawn(executor(), std::move(task), [&](std::exception_ptr e) {
        failure = e;
        done = true;
      });
    } else {
      boost::asio::co_spawn(executor(), std::move(task), [&](std::exception_ptr e, T v) {
        failure = e;
        if (!e) result.emplace(std::move(v));
        done = true;
      });
    }
    driveUntil([&] { return done; });
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
  }

 private:
  template <class Pred>
  void driveUntil(Pred done) {
    for (;;) {
      runCurrent();
      if (done()) return;
      if (!time_->hasPendingWaits()) {
        throw std::logic_error("the task cannot end: nothing is ready and no delay is pending");
      }
      stepToNextDeadline();
    }
  }
  void stepToNextDeadline();

  boost::asio::io_context context_;
  TimeService* time_;
};

}  // namespace talvora::platform::async::testing
