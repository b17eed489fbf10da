/*
 * Keeps listeners by the tables they watch and calls those whose tables changed. notify() collects
 * the matching listeners under the mutex, releases it, and then calls them in order of
 * registration. A ListenerHandle carries the id that add() returned and hands it back to remove().
 */
#include "platform/sql/change_listeners.hpp"

#include <algorithm>

namespace talvora::platform::sql {
namespace detail {

std::uint64_t ListenerRegistry::add(std::span<const std::string_view> tables, std::function<void()> listener) {
  Entry entry{std::vector<std::string>(tables.begin(), tables.end()),
              std::make_shared<std::function<void()>>(std::move(listener))};
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  entries_.emplace(id, std::move(entry));
  // Written under the mutex but read without it by empty(), which lets notifyTables() skip the
  // lock when nobody listens.
  count_.store(entries_.size(), std::memory_order_release);
  return id;
}

void ListenerRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
  count_.store(entries_.size(), std::memory_order_release);
}

template <class Tables>
void ListenerRegistry::notifyTables(const Tables& tables) {
  if (empty() || tables.empty()) return;
  // Shared ownership keeps a collected listener callable if remove() drops its entry meanwhile, so
  // it may still run once after removal. Calling outside the lock lets a listener add or remove
  // others without deadlock.
  std::vector<std::shared_ptr<std::function<void()>>> due;
  {
    std::lock_guard lock(mutex_);
    for (const auto& item : entries_) {
      const Entry& entry = item.second;
      // One match is enough: a listener on "a" and "b" is called once when both changed.
      const bool touched = std::any_of(tables.begin(), tables.end(), [&](const auto& table) {
        return std::find(entry.tables.begin(), entry.tables.end(), table) != entry.tables.end();
      });
      if (touched) due.push_back(entry.listener);
    }
  }
  for (const auto& listener : due) (*listener)();
}

void ListenerRegistry::notify(std::span<const std::string> tables) { notifyTables(tables); }
void ListenerRegistry::notify(std::span<const std::string_view> tables) { notifyTables(tables); }

}  // namespace detail

void ListenerHandle::reset() {
  if (id_ == 0) return;
  if (auto registry = registry_.lock()) registry->remove(id_);
  registry_.reset();
  id_ = 0;
}

}  // namespace talvora::platform::sql
