#pragma once

#include <mutex>
#include <utility>

namespace talvora::platform::base {

// A value that threads share, reachable only under its mutex: `auto v = guarded.lock();
// v->field = ...;`. What one thread alone touches belongs outside it.
template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& guarded) : lock_(guarded.mutex_), value_(&guarded.value_) {}
    T* operator->() const noexcept { return value_; }
    T& operator*() const noexcept { return *value_; }
    // Ends the access early, before something is called that must not run under the lock.
    void unlock() {
      value_ = nullptr;
      lock_.unlock();
    }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace talvora::platform::base
