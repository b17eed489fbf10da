#include "platform/async/async_mutex.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"

namespace talvora::platform::async {

bool AsyncMutex::tryLock() {
  std::lock_guard lock(mutex_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

bool AsyncMutex::isLocked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await ensureActive();
  if (tryLock()) co_return Guard(this);
  auto [ec] = co_await detail::asyncWaitOnce(
      [this](detail::OneShotPtr shot) {
        std::unique_lock lock(mutex_);
        if (!locked_) {
          // Released between tryLock and here.
          locked_ = true;
          lock.unlock();
          shot->complete();
          return;
        }
        waiters_.push_back(std::move(shot));
      },
      boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) throw Cancelled();
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  for (;;) {
    detail::OneShotPtr next;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    // Ownership passes straight to the next waiter; a waiter that was cancelled in the
    // meantime refuses it and the one after it is tried.
    if (next->complete()) return;
  }
}

}  // namespace talvora::platform::async
