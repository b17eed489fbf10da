#include "platform/async/task_scope.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/detail/one_shot.hpp"

namespace talvora::platform::async {

struct TaskScope::State {
  explicit State(Executor ex, OnFailure p) : executor(std::move(ex)), policy(p) {}
  Executor executor;
  OnFailure policy;
  std::vector<Job> children;
  std::size_t running = 0;
  std::exception_ptr firstFailure;
  std::vector<detail::OneShotPtr> joiners;

  void cancelAll() {
    for (auto& c : children) c.cancel();
  }
  void childEnded(const Job& job) {
    --running;
    std::erase_if(children, [](const Job& c) { return c.isCompleted(); });  // long-lived scopes stay small
    if (auto f = job.failure(); f && !firstFailure) {
      firstFailure = f;
      if (policy == OnFailure::CancelSiblings) cancelAll();
    }
    if (running == 0) {
      for (auto& j : joiners) j->complete();
      joiners.clear();
    }
  }
};

TaskScope::TaskScope(Executor ex, OnFailure policy) : state_(std::make_shared<State>(std::move(ex), policy)) {}

TaskScope::~TaskScope() { state_->cancelAll(); }

Job TaskScope::launch(Task<void> child, FailureHandler onFailure) {
  auto s = state_;
  ++s->running;
  auto job = async::launch(s->executor, std::move(child), std::move(onFailure));
  s->children.push_back(job);
  auto watcher = [](std::shared_ptr<State> s, Job j) -> Task<void> {
    try {
      co_await j.join();
    } catch (...) {}
    s->childEnded(j);
  };
  // A watcher never cancelled by anyone: it only observes the child's end.
  async::launch(s->executor, watcher(s, job));
  return job;
}

void TaskScope::cancel() { state_->cancelAll(); }

Task<void> TaskScope::join() {
  auto s = state_;
  const auto arm = [s](detail::OneShotPtr shot) {
    if (s->running == 0) {
      shot->complete();
    } else {
      s->joiners.push_back(std::move(shot));
    }
  };
  if (s->running > 0) {
    // A caller cancelled before it joins would have its first wait refused outright, so the
    // children must be stopped and awaited without that wait.
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    bool cancelled = state.cancelled() != boost::asio::cancellation_type::none;
    if (!cancelled) {
      auto [ec] = co_await detail::asyncWaitOnce(arm, boost::asio::as_tuple(boost::asio::use_awaitable));
      cancelled = static_cast<bool>(ec);
    }
    if (cancelled) {
      // The caller was cancelled: stop the children and wait for them without reacting to
      // the caller's cancellation again, then surface it.
      s->cancelAll();
      co_await boost::asio::this_coro::throw_if_cancelled(false);
      while (s->running > 0) {
        co_await detail::asyncWaitOnce(
            arm, boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                                     boost::asio::as_tuple(boost::asio::use_awaitable)));
      }
      co_await boost::asio::this_coro::throw_if_cancelled(true);
      throw Cancelled();
    }
  }
  if (s->firstFailure) std::rethrow_exception(s->firstFailure);
}

Task<std::unique_ptr<TaskScope>> TaskScope::current(OnFailure policy) {
  auto ex = co_await boost::asio::this_coro::executor;
  co_return std::make_unique<TaskScope>(ex, policy);
}

}  // namespace talvora::platform::async
