/*
 * Hands one frame time to the coroutines waiting on a context's clock: awaitFrameNanos registers a
 * waiter, and sendFrame completes those registered so far.
 */
#include "platform/ui/runtime/frame_clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"

namespace talvora::ui {

boost::asio::execution_context::id FrameClock::id;

FrameClock::FrameClock(boost::asio::execution_context& ctx) : boost::asio::execution_context::service(ctx) {}

void FrameClock::shutdown() { waiters_.clear(); }

void FrameClock::sendFrame(std::int64_t frameNanos) {
  affinity_.check();
  // The map is emptied first, so a waiter added from now on gets the next frame, not this one.
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& [id, w] : waiters) w->complete({}, frameNanos);
}

FrameClock& frameClock(const async::Executor& ex) {
  return boost::asio::use_service<FrameClock>(boost::asio::query(ex, boost::asio::execution::context));
}

async::Task<std::int64_t> awaitFrameNanos() {
  auto ex = co_await boost::asio::this_coro::executor;
  auto& clock = frameClock(ex);
  auto [ec, t] = co_await clock.asyncNextFrame(boost::asio::as_tuple(boost::asio::use_awaitable));
  // An aborted wait surfaces as Cancelled, not as a time of 0.
  if (ec) throw async::Cancelled();
  co_return t;
}

async::Task<std::int64_t> awaitFrameMillis() {
  std::int64_t ns = co_await awaitFrameNanos();
  // Truncates: 16666667 ns gives 16.
  co_return ns / 1000000;
}

}  // namespace talvora::ui
