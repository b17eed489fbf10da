#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain/keychain.hpp"

namespace talvora::platform::keychain {

// A key-value store over the keychain: each key is one generic-password item of the
// store's service whose account is the key. A text is kept as its UTF-8 bytes, a boolean
// as a keyed archive (boolean_archive.hpp).
class KeychainStore {
 public:
  KeychainStore(std::shared_ptr<Keychain> keychain, std::string service);

  const std::string& service() const noexcept { return service_; }
  // Whether what is stored outlives the process.
  bool persists() const noexcept { return keychain_->persists(); }
  // Whether the keychain answers at once by deadline (Keychain::openBy).
  bool openBy(std::chrono::steady_clock::time_point deadline) const { return keychain_->openBy(deadline); }

  std::optional<std::string> getString(std::string_view key) const;
  // Throws KeychainError (Failure) when the item holds no boolean archive.
  std::optional<bool> getBool(std::string_view key) const;
  // Adds the item or replaces its data.
  void putString(std::string_view key, std::string_view value);
  void putBool(std::string_view key, bool value);
  // Removing an absent key is no failure.
  void remove(std::string_view key);

 private:
  void put(std::string_view key, std::string_view data);
  KeychainItemKey itemKey(std::string_view key) const { return {service_, std::string(key)}; }

  std::shared_ptr<Keychain> keychain_;
  std::string service_;
};

}  // namespace talvora::platform::keychain
