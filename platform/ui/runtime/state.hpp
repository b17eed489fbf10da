#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/async/affinity.hpp"

namespace talvora::ui {

// When a state was read: a change then redoes that phase and everything after it.
enum class Phase : std::uint8_t { Composition = 0, Layout = 1, Draw = 2 };

namespace detail {

// Receives the changes of states read while it was the current reader.
class InvalidationSink {
 public:
  virtual ~InvalidationSink() = default;
  virtual void invalidate(Phase phase) = 0;
};

// The reader of this thread: set while a composition composes, lays out or draws.
struct ReadScope {
  std::weak_ptr<InvalidationSink> sink;
  InvalidationSink* raw = nullptr;
  Phase phase = Phase::Composition;
};
ReadScope*& currentReadScope() noexcept;

class ScopedReader {
 public:
  ScopedReader(const std::shared_ptr<InvalidationSink>& sink, Phase phase);
  ~ScopedReader();
  ScopedReader(const ScopedReader&) = delete;
  ScopedReader& operator=(const ScopedReader&) = delete;

 private:
  ReadScope scope_;
  ReadScope* previous_;
};

class StateBase {
 public:
  void recordRead() const;
  void notifyChanged();

 private:
  struct Reader {
    std::weak_ptr<InvalidationSink> sink;
    InvalidationSink* raw;
    Phase phase;
  };
  mutable std::vector<Reader> readers_;
  platform::async::ThreadAffinity affinity_;
};

template <class T>
struct StateImpl : StateBase {
  explicit StateImpl(T v) : value(std::move(v)) {}
  T value;
};

}  // namespace detail

// A read-only observable value. Reading it while composing, laying out or drawing makes
// that work redo itself after the value changes.
template <class T>
class State {
 public:
  const T& value() const {
    impl_->recordRead();
    return impl_->value;
  }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  // The value without recording a read (for callbacks and effects).
  const T& peek() const { return impl_->value; }
  bool sameAs(const State& o) const noexcept { return impl_ == o.impl_; }

 protected:
  explicit State(std::shared_ptr<detail::StateImpl<T>> i) : impl_(std::move(i)) {}
  std::shared_ptr<detail::StateImpl<T>> impl_;
};

// Observable value held by a handle that is cheap to copy; copies share the value, so
// callbacks and effects capture it by value. Only the thread that created it touches it
// (checked).
template <class T>
class MutableState : public State<T> {
 public:
  explicit MutableState(T v) : State<T>(std::make_shared<detail::StateImpl<T>>(std::move(v))) {}

  // A value equal to the current one changes nothing and notifies nobody.
  void setValue(T v) {
    auto& impl = *this->impl_;
    if constexpr (std::equality_comparable<T>) {
      if (impl.value == v) return;
    }
    impl.value = std::move(v);
    impl.notifyChanged();
  }
  MutableState& operator=(T v) {
    setValue(std::move(v));
    return *this;
  }
  template <class F>
  void update(F&& fn) {
    setValue(std::forward<F>(fn)(this->impl_->value));
  }
  State<T> asState() const { return *this; }
};

template <class T>
MutableState<std::decay_t<T>> mutableStateOf(T&& v) {
  return MutableState<std::decay_t<T>>(std::forward<T>(v));
}

}  // namespace talvora::ui
