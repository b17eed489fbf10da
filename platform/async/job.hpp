#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"
#include "platform/async/task.hpp"

namespace talvora::platform::async {

// Where a launched task's failure goes when nobody awaits it (never a cancellation).
using FailureHandler = std::function<void(std::exception_ptr)>;

namespace detail {

struct JobState : std::enable_shared_from_this<JobState> {
  explicit JobState(Executor ex) : executor(std::move(ex)) {}

  Executor executor;
  boost::asio::cancellation_signal signal;
  bool started = false;
  bool done = false;
  bool cancelRequested = false;
  std::exception_ptr failure;  // non-cancellation failure, if any
  bool cancelled = false;      // ended by cancellation
  std::vector<std::function<void()>> onDone;

  void finish(std::exception_ptr e);
  void requestCancel();
};

}  // namespace detail

// A handle on a task running on an executor. Cancelling asks it to stop at its next
// suspension; the handle may outlive the task.
class Job {
 public:
  Job() = default;
  explicit Job(std::shared_ptr<detail::JobState> s) : state_(std::move(s)) {}

  // Thread-safe: the request is carried to the task's executor.
  void cancel() const;
  bool isActive() const;     // call on the task's executor
  bool isCompleted() const;  // call on the task's executor
  bool isCancelled() const;  // ended by cancellation
  std::exception_ptr failure() const;

  // Suspends until the task has ended, whatever the outcome. Must be awaited from a
  // coroutine on the same executor as the task.
  Task<void> join() const;

  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

 private:
  std::shared_ptr<detail::JobState> state_;
};

// Starts task on ex (it first runs from the executor's queue, never inline). A failure that
// is not a cancellation goes to onFailure when given.
Job launch(Executor ex, Task<void> task, FailureHandler onFailure = {});

}  // namespace talvora::platform::async
