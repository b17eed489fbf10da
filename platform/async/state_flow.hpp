#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/cancellation.hpp"
#include "platform/async/detail/one_shot.hpp"
#include "platform/async/task.hpp"

namespace talvora::platform::async {

namespace detail {

template <class T>
struct FlowState : std::enable_shared_from_this<FlowState<T>> {
  struct Subscriber {
    Executor executor;
    std::function<void(const T&)> callback;
    bool pending = false;
    bool active = true;
  };

  explicit FlowState(T v) : value(std::move(v)) {}

  mutable std::mutex mutex;
  T value;
  std::uint64_t version = 1;
  std::vector<OneShotPtr> waiters;
  std::list<std::shared_ptr<Subscriber>> subscribers;

  // Called with the lock held, after a change.
  void notifyLocked() {
    for (auto& w : waiters) w->complete();
    waiters.clear();
    for (auto& sub : subscribers) {
      if (sub->pending || !sub->active) continue;
      sub->pending = true;
      boost::asio::post(sub->executor, [weak = this->weak_from_this(), keep = sub] {
        auto self = weak.lock();
        if (!self) return;
        T latest = [&] {
          std::lock_guard lock(self->mutex);
          keep->pending = false;
          return self->value;
        }();
        if (keep->active) keep->callback(latest);
      });
    }
  }
};

}  // namespace detail

// Ends a subscription when destroyed.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  std::function<void()> cancel_;
};

// A read-only view of an observable value. Observers are conflated: they see the latest
// value, not every intermediate one, and an assignment of an equal value notifies nobody.
template <class T>
class StateFlow {
 public:
  T value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Calls fn with the current value and then with each new one, on the calling
  // coroutine's executor, until cancelled.
  Task<void> collect(std::function<void(const T&)> fn) const {
    auto state = state_;
    std::uint64_t seen = 0;
    for (;;) {
      // One lock for both: a write between two reads would pair the old value with the
      // new version, and the newest value would wait for the next change.
      std::uint64_t version;
      T current = [&] {
        std::lock_guard lock(state->mutex);
        version = state->version;
        return state->value;
      }();
      if (version != seen) {
        seen = version;
        fn(current);
      }
      co_await waitForChange(state, seen);
    }
  }

  // Suspends until pred(value) holds and returns that value.
  template <class Pred>
  Task<T> first(Pred pred) const {
    auto state = state_;
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(state->mutex);
        if (pred(state->value)) co_return state->value;
        seen = state->version;
      }
      co_await waitForChange(state, seen);
    }
  }

  // Callback-style observation for the UI: callback runs on ex after each change (not for
  // the current value), until the subscription is destroyed.
  Subscription subscribe(Executor ex, std::function<void(const T&)> callback) const {
    auto sub = std::make_shared<typename detail::FlowState<T>::Subscriber>();
    sub->executor = std::move(ex);
    sub->callback = std::move(callback);
    {
      std::lock_guard lock(state_->mutex);
      state_->subscribers.push_back(sub);
    }
    std::weak_ptr<detail::FlowState<T>> weak = state_;
    return Subscription([weak, sub] {
      sub->active = false;
      if (auto s = weak.lock()) {
        std::lock_guard lock(s->mutex);
        s->subscribers.remove(sub);
      }
    });
  }

 protected:
  explicit StateFlow(std::shared_ptr<detail::FlowState<T>> s) : state_(std::move(s)) {}

  // Suspends until the version moves past `seen`.
  static Task<void> waitForChange(const std::shared_ptr<detail::FlowState<T>>& state, std::uint64_t seen) {
    const auto arm = [state, seen](detail::OneShotPtr shot) {
      std::unique_lock lock(state->mutex);
      if (state->version != seen) {
        lock.unlock();
        shot->complete();
        return;
      }
      state->waiters.push_back(std::move(shot));
    };
    auto [ec] = co_await detail::asyncWaitOnce(arm, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) throw Cancelled();
  }
  std::shared_ptr<detail::FlowState<T>> state_;
};

template <class T>
class MutableStateFlow : public StateFlow<T> {
 public:
  explicit MutableStateFlow(T initial) : StateFlow<T>(std::make_shared<detail::FlowState<T>>(std::move(initial))) {}

  StateFlow<T> asStateFlow() const { return StateFlow<T>(*this); }

  void setValue(T v) {
    auto& s = *this->state_;
    std::lock_guard lock(s.mutex);
    if (s.value == v) return;
    s.value = std::move(v);
    ++s.version;
    s.notifyLocked();
  }
  MutableStateFlow& operator=(T v) {
    setValue(std::move(v));
    return *this;
  }

  // Sets update when the value still equals expect.
  bool compareAndSet(const T& expect, T update) {
    auto& s = *this->state_;
    std::lock_guard lock(s.mutex);
    if (!(s.value == expect)) return false;
    if (s.value == update) return true;
    s.value = std::move(update);
    ++s.version;
    s.notifyLocked();
    return true;
  }

  // Applies fn to the current value until no other writer intervened; fn may run more
  // than once and must be pure.
  template <class F>
  void update(F fn) {
    for (;;) {
      T current = this->value();
      T next = fn(current);
      if (compareAndSet(current, std::move(next))) return;
    }
  }

  template <class F>
  T updateAndGet(F fn) {
    for (;;) {
      T current = this->value();
      T next = fn(current);
      T copy = next;
      if (compareAndSet(current, std::move(next))) return copy;
    }
  }
};

}  // namespace talvora::platform::async
