#pragma once

#include <memory>
#include <string>

#include "platform/keychain/keychain.hpp"

namespace talvora::platform::keychain {

// Items in the desktop's Secret Service (the default collection) through libsecret, under
// the schema "talvora.GenericPassword" with the attributes "service" and "account".
class SecretServiceKeychain final : public Keychain {
 public:
  // Loads libsecret (`library`) and opens a session with the service: nothing when no
  // Secret Service answers on the session bus; a KeychainError (Unavailable) when the
  // library cannot be loaded.
  static std::shared_ptr<SecretServiceKeychain> connect(const std::string& library = "libsecret-1.so.0");
  ~SecretServiceKeychain() override;

  std::optional<std::string> find(const KeychainItemKey& key) override;
  void add(const KeychainItemKey& key, std::string_view data) override;
  void update(const KeychainItemKey& key, std::string_view data) override;
  bool remove(const KeychainItemKey& key) override;
  bool persists() const noexcept override { return true; }

  struct Library;

 private:
  explicit SecretServiceKeychain(std::shared_ptr<const Library> lib);
  void store(const KeychainItemKey& key, std::string_view data);

  std::shared_ptr<const Library> lib_;
};

}  // namespace talvora::platform::keychain
