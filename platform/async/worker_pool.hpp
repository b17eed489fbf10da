#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"
#include "platform/async/external_work.hpp"
#include "platform/async/task.hpp"
#include "platform/async/time.hpp"

namespace talvora::platform::async {

// Background threads for blocking work (SQL, file I/O, decoding).
// Its threads start at the first call of executor(), when the first work is handed to it: a
// pool that the start makes but does not use yet costs no thread before the first frame.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Thread-safe.
  Executor executor();
  void join();
  // Whether its threads were started.
  bool started() const noexcept { return started_.load(std::memory_order_acquire); }

 private:
  const std::size_t threads_;
  std::once_flag start_;
  std::atomic<bool> started_{false};
  std::optional<boost::asio::thread_pool> pool_;
};

// The process-wide default pool (created on first use).
WorkerPool& defaultWorkerPool();

namespace detail {

template <class R>
struct PoolResult {
  std::optional<R> value;
  R take() { return std::move(*value); }
};
template <>
struct PoolResult<void> {
  void take() {}
};

// A job on the pool: runs fn, then hands the result back to the caller's loop. The hold
// is declared first so that a job dropped unrun releases it last, after the handler.
template <class R, class F, class Handler>
struct PoolJob {
  ExternalWork hold;
  Handler handler;
  std::optional<F> fn;

  void operator()() {
    std::exception_ptr error;
    PoolResult<R> result;
    try {
      if constexpr (std::is_void_v<R>) {
        (*fn)();
      } else {
        result.value.emplace((*fn)());
      }
    } catch (...) {
      error = std::current_exception();
    }
    fn.reset();
    hold.postBack([handler = std::move(handler), error, result = std::move(result)]() mutable {
      std::move(handler)(error, std::move(result));
    });
  }
};

template <class R, class F>
auto asyncOnWorker(Executor pool, F fn) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::exception_ptr, PoolResult<R>)>(
      [pool](auto handler, F fn) {
        ExternalWork hold(boost::asio::get_associated_executor(handler));
        boost::asio::post(pool, PoolJob<R, F, decltype(handler)>{std::move(hold), std::move(handler),
                                                                 std::optional<F>(std::move(fn))});
      },
      boost::asio::use_awaitable, std::move(fn));
}

}  // namespace detail

// Runs fn on the pool and resumes the caller on its own executor with fn's result or
// exception. Work that has started runs to its end even when the caller is cancelled; the
// caller then sees Cancelled.
template <class F>
auto onWorker(WorkerPool& pool, F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  co_await ensureActive();
  auto result = co_await detail::asyncOnWorker<R>(pool.executor(), std::move(fn));
  co_await ensureActive();
  co_return result.take();
}

}  // namespace talvora::platform::async
