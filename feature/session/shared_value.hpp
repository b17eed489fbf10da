#pragma once
// An immutable value shared between copies: a part of a state value that is copied on
// every frame but changes only now and then (the stage) costs one reference to copy.

#include <memory>
#include <utility>

namespace talvora::feature::session {

template <class T>
class SharedValue {
 public:
  SharedValue() : value_(defaultValue()) {}
  SharedValue(T value)  // NOLINT: implicit on purpose, a shared value is the value
      : value_(std::make_shared<const T>(std::move(value))) {}

  const T& get() const noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }
  const T* operator->() const noexcept { return value_.get(); }
  operator const T&() const noexcept { return *value_; }  // NOLINT: reads as the value

  // By value; the shared case is one pointer comparison.
  bool operator==(const SharedValue& other) const { return value_ == other.value_ || *value_ == *other.value_; }

 private:
  // Every default-built holder shares one value, so that default states compare cheaply.
  static const std::shared_ptr<const T>& defaultValue() {
    static const std::shared_ptr<const T> value = std::make_shared<const T>();
    return value;
  }

  std::shared_ptr<const T> value_;
};

}  // namespace talvora::feature::session
