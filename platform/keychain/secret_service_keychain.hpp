#pragma once

#include <memory>

#include "platform/keychain/keychain.hpp"

namespace talvora::platform::keychain {

// Items in the desktop's Secret Service (the default collection) through libsecret, under
// the schema "talvora.GenericPassword" with the attributes "service" and "account".
class SecretServiceKeychain final : public Keychain {
 public:
  // Nothing when no Secret Service answers on the session bus.
  static std::shared_ptr<SecretServiceKeychain> connect();

  std::optional<std::string> find(const KeychainItemKey& key) override;
  void add(const KeychainItemKey& key, std::string_view data) override;
  void update(const KeychainItemKey& key, std::string_view data) override;
  bool remove(const KeychainItemKey& key) override;
  bool persists() const noexcept override { return true; }

 private:
  SecretServiceKeychain() = default;
  void store(const KeychainItemKey& key, std::string_view data);
};

}  // namespace talvora::platform::keychain
