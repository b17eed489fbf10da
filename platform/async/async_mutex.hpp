#pragma once

#include <deque>
#include <mutex>

#include "platform/async/detail/one_shot.hpp"
#include "platform/async/task.hpp"

namespace talvora::platform::async {

// A suspending mutual exclusion: FIFO, not reentrant, no time-out. A waiting acquirer can be
// cancelled; it then leaves the queue without taking the lock.
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    Guard(Guard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        mutex_ = std::exchange(o.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    bool ownsLock() const noexcept { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Suspends until the lock is ours; throws Cancelled when cancelled while waiting.
  Task<Guard> lock();
  // Takes the lock when free, without waiting.
  bool tryLock();
  // Releases the lock (prefer the guard).
  void unlock();
  bool isLocked() const;

 private:
  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<detail::OneShotPtr> waiters_;
};

}  // namespace talvora::platform::async
