#pragma once

#include <memory>

namespace talvora::platform::base {

template <class T>
class WeakRefSource;

// A reference to an object that reads null once the object is gone: for handlers, tasks and
// tables that may outlive what they point at. get() belongs on the object's own thread, where
// revoke() writes; expired(), copies and comparisons may run on any thread: they touch only the
// shared count, which turns when the source is destroyed (not at revoke()).
template <class T>
class WeakRef {
 public:
  WeakRef() = default;

  T* get() const noexcept {
    auto cell = cell_.lock();
    return cell ? *cell : nullptr;
  }
  explicit operator bool() const noexcept { return get() != nullptr; }
  bool expired() const noexcept { return cell_.expired(); }

  // The object's identity, kept while it is gone: compares references and orders them in maps.
  bool sameObject(const WeakRef& o) const noexcept {
    return !cell_.owner_before(o.cell_) && !o.cell_.owner_before(cell_);
  }
  struct OwnerLess {
    bool operator()(const WeakRef& a, const WeakRef& b) const noexcept { return a.cell_.owner_before(b.cell_); }
  };

 private:
  friend class WeakRefSource<T>;
  explicit WeakRef(const std::shared_ptr<T*>& cell) : cell_(cell) {}
  std::weak_ptr<T*> cell_;
};

// Kept by the object the references point at; they read null from revoke() or its
// destruction on.
template <class T>
class WeakRefSource {
 public:
  explicit WeakRefSource(T* self) : cell_(std::make_shared<T*>(self)) {}
  ~WeakRefSource() { revoke(); }
  WeakRefSource(const WeakRefSource&) = delete;
  WeakRefSource& operator=(const WeakRefSource&) = delete;

  WeakRef<T> ref() const { return WeakRef<T>(cell_); }
  void revoke() noexcept { *cell_ = nullptr; }

 private:
  std::shared_ptr<T*> cell_;
};

}  // namespace talvora::platform::base
