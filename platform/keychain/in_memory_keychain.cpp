/*
 * Keeps keychain items in a mutex-guarded map that lives as long as the object, handing out copies
 * of the data.
 */
#include "platform/keychain/in_memory_keychain.hpp"

namespace talvora::platform::keychain {

std::optional<std::string> InMemoryKeychain::find(const KeychainItemKey& key) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  // The copy is made while the lock is held, so a later update cannot change what the caller got.
  return it->second;
}

void InMemoryKeychain::add(const KeychainItemKey& key, std::string_view data) {
  std::lock_guard lock(mutex_);
  // emplace leaves an item already there untouched and returns false, so a refused add loses no
  // data.
  if (!items_.emplace(key, std::string(data)).second) {
    throw KeychainError(KeychainError::Kind::DuplicateItem, "The keychain item exists already");
  }
}

void InMemoryKeychain::update(const KeychainItemKey& key, std::string_view data) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) throw KeychainError(KeychainError::Kind::ItemNotFound, "No such keychain item");
  it->second.assign(data);
}

bool InMemoryKeychain::remove(const KeychainItemKey& key) {
  std::lock_guard lock(mutex_);
  return items_.erase(key) > 0;
}

std::size_t InMemoryKeychain::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace talvora::platform::keychain
