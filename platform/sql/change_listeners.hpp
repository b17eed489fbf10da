#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::platform::sql {

namespace detail {

// Listeners by table. Listeners are called on the thread that made the change, after it
// is committed, outside every lock of the driver.
class ListenerRegistry {
 public:
  std::uint64_t add(std::span<const std::string_view> tables, std::function<void()> listener);
  void remove(std::uint64_t id);
  void notify(std::span<const std::string> tables);
  void notify(std::span<const std::string_view> tables);
  bool empty() const noexcept { return count_.load(std::memory_order_acquire) == 0; }

 private:
  struct Entry {
    std::vector<std::string> tables;
    std::shared_ptr<std::function<void()>> listener;
  };
  template <class Tables>
  void notifyTables(const Tables& tables);

  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t nextId_ = 1;
  std::atomic<std::size_t> count_{0};
};

}  // namespace detail

// Keeps a listener registered; destroying or resetting it removes the listener. It may
// outlive the driver.
class ListenerHandle {
 public:
  ListenerHandle() = default;
  ListenerHandle(std::weak_ptr<detail::ListenerRegistry> registry, std::uint64_t id)
      : registry_(std::move(registry)), id_(id) {}
  ListenerHandle(ListenerHandle&& other) noexcept
      : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}
  ListenerHandle& operator=(ListenerHandle&& other) noexcept {
    if (this != &other) {
      reset();
      registry_ = std::move(other.registry_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ListenerHandle(const ListenerHandle&) = delete;
  ListenerHandle& operator=(const ListenerHandle&) = delete;
  ~ListenerHandle() { reset(); }

  void reset();
  bool isActive() const noexcept { return id_ != 0; }

 private:
  std::weak_ptr<detail::ListenerRegistry> registry_;
  std::uint64_t id_ = 0;
};

}  // namespace talvora::platform::sql
