/*
 * Keeps virtual waits in a map ordered by deadline, then by sequence number, and serves real
 * delays from a steady timer. delay() picks between them by the mode of the caller's execution
 * context. A virtual wait leaves the map under the mutex, through fireDue(), cancelWait() or
 * shutdown(), so no two of them can end the same one. Moving the clock with setNow() completes
 * nothing by itself; fireDue() has to follow.
 */
#include "platform/async/time.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"

namespace talvora::platform::async {

boost::asio::execution_context::id TimeService::id;

TimeService::TimeService(boost::asio::execution_context& ctx) : boost::asio::execution_context::service(ctx) {}

TimeService::~TimeService() = default;

void TimeService::shutdown() {
  // Declared before the lock, so the dropped handlers are destroyed after the mutex is released;
  // their destructors may run code that comes back here.
  std::map<Key, std::unique_ptr<WaitOp>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(waits_);
}

void TimeService::useVirtualTime(std::int64_t startMillis) {
  std::lock_guard lock(mutex_);
  now_ = startMillis;
  virtual_ = true;
}

std::int64_t TimeService::nowMillis() const {
  if (virtual_) {
    std::lock_guard lock(mutex_);
    return now_;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TimeService::hasPendingWaits() const {
  std::lock_guard lock(mutex_);
  return !waits_.empty();
}

std::int64_t TimeService::nextDeadline() const {
  std::lock_guard lock(mutex_);
  // With no wait pending this is the current time, so stepping to it moves nothing.
  return waits_.empty() ? now_ : waits_.begin()->first.first;
}

void TimeService::setNow(std::int64_t millis) {
  std::lock_guard lock(mutex_);
  if (millis > now_) now_ = millis;
}

std::size_t TimeService::fireDue() {
  std::size_t fired = 0;
  for (;;) {
    // Waits are taken one at a time and completed outside the lock. At clock 100 with deadlines
    // 50, 50 and 120, the two at 50 complete in the order they were started and 120 stays.
    std::unique_ptr<WaitOp> op;
    {
      std::lock_guard lock(mutex_);
      if (waits_.empty() || waits_.begin()->first.first > now_) break;
      op = std::move(waits_.begin()->second);
      waits_.erase(waits_.begin());
    }
    op->complete({}, true);
    ++fired;
  }
  return fired;
}

void TimeService::cancelWait(std::uint64_t seq) {
  std::unique_ptr<WaitOp> op;
  {
    std::lock_guard lock(mutex_);
    // The key sorts by deadline first and only seq is known here, hence the scan. A wait that has
    // already fired is not found, and the call does nothing.
    for (auto it = waits_.begin(); it != waits_.end(); ++it) {
      if (it->first.second == seq) {
        op = std::move(it->second);
        waits_.erase(it);
        break;
      }
    }
  }
  // The slot is being invoked right now: leave it to its owner to clear.
  if (op) op->complete(boost::asio::error::operation_aborted, false);
}

TimeService& timeService(const Executor& ex) {
  auto& ctx = boost::asio::query(ex, boost::asio::execution::context);
  return boost::asio::use_service<TimeService>(ctx);
}

Task<void> delay(std::chrono::milliseconds duration) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto& time = timeService(ex);
  boost::system::error_code ec;
  if (time.isVirtual()) {
    // as_tuple delivers the error as a value instead of throwing it, so both branches end in the
    // one check that turns it into Cancelled.
    std::tie(ec) = co_await time.asyncWaitVirtual(duration.count(), boost::asio::as_tuple(boost::asio::use_awaitable));
  } else {
    // The timer counts in a finer unit than milliseconds: a long wait is capped at the
    // longest duration it holds instead of overflowing into one already past.
    constexpr auto kLongest =
        std::chrono::duration_cast<std::chrono::milliseconds>(boost::asio::steady_timer::duration::max());
    boost::asio::steady_timer timer(ex);
    timer.expires_after(duration > kLongest
                            ? boost::asio::steady_timer::duration::max()
                            : std::chrono::duration_cast<boost::asio::steady_timer::duration>(duration));
    std::tie(ec) = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  if (ec) throw Cancelled();
}

Task<std::int64_t> monotonicMillis() {
  auto ex = co_await boost::asio::this_coro::executor;
  co_return timeService(ex).nowMillis();
}

std::int64_t epochMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace talvora::platform::async
