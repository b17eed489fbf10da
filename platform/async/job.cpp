/*
 * Runs a coroutine as a job whose outcome lives in a JobState shared by the handles and the
 * completion handler. The handler calls finish(), which records how the task ended and then wakes
 * the joiners. The state has no lock, so cancel() dispatches its request to the task's executor.
 */
#include "platform/async/job.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>

#include "platform/async/detail/one_shot.hpp"

namespace talvora::platform::async {

namespace detail {

void JobState::finish(std::exception_ptr e) {
  done = true;
  if (e) {
    if (isCancellation(e)) {
      cancelled = true;
    } else {
      failure = e;
    }
  }
  auto callbacks = std::move(onDone);
  onDone.clear();
  for (auto& cb : callbacks) cb();
}

void JobState::requestCancel() {
  if (done) return;
  cancelRequested = true;
  signal.emit(boost::asio::cancellation_type::terminal);
}

}  // namespace detail

void Job::cancel() const {
  if (!state_) return;
  boost::asio::dispatch(state_->executor, [s = state_] { s->requestCancel(); });
}

bool Job::isActive() const { return state_ && !state_->done; }
bool Job::isCompleted() const { return state_ && state_->done; }
bool Job::isCancelled() const { return state_ && state_->cancelled; }
std::exception_ptr Job::failure() const { return state_ ? state_->failure : nullptr; }

Task<void> Job::join() const {
  if (!state_ || state_->done) co_return;
  auto s = state_;
  const auto arm = [s](detail::OneShotPtr shot) {
    // finish() runs the callbacks once, so one added after the end would never be called and its
    // waiter would stay suspended.
    if (s->done) {
      shot->complete();
    } else {
      s->onDone.push_back([shot] { shot->complete(); });
    }
  };
  auto [ec] = co_await detail::asyncWaitOnce(arm, boost::asio::as_tuple(boost::asio::use_awaitable));
  // An error here means the joining coroutine was cancelled, not the job. finish() completes the
  // wait without an error even for a failed task, so the caller must read failure() for the
  // outcome.
  if (ec) throw Cancelled();
}

Job launch(Executor ex, Task<void> task, FailureHandler onFailure) {
  auto state = std::make_shared<detail::JobState>(ex);
  boost::asio::co_spawn(ex, std::move(task),
                        boost::asio::bind_cancellation_slot(
                            state->signal.slot(), [state, onFailure = std::move(onFailure)](std::exception_ptr e) {
                              state->finish(e);
                              // finish() must come first: it sets failure only when the exception
                              // is not a cancellation.
                              if (state->failure && onFailure) onFailure(state->failure);
                            }));
  return Job(state);
}

}  // namespace talvora::platform::async
