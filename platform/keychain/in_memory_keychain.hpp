#pragma once

#include <map>
#include <mutex>

#include "platform/keychain/keychain.hpp"

namespace talvora::platform::keychain {

// Items held in this process only: for tests, and for runs without a Secret Service.
class InMemoryKeychain final : public Keychain {
 public:
  std::optional<std::string> find(const KeychainItemKey& key) override;
  void add(const KeychainItemKey& key, std::string_view data) override;
  void update(const KeychainItemKey& key, std::string_view data) override;
  bool remove(const KeychainItemKey& key) override;
  bool persists() const noexcept override { return false; }

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<KeychainItemKey, std::string> items_;
};

}  // namespace talvora::platform::keychain
