#pragma once

#include <memory>
#include <string>

#include "core/auth/token_storage.hpp"
#include "platform/keychain/keychain_store.hpp"

namespace talvora::core::auth {

// The app's token storage: three keychain items of the service bundle id + ".auth":
// "access_token" and "refresh_token" (UTF-8 text) and "is_guest" (a boolean). The items
// are read and written directly in the calling task; a write or clear is three separate
// item operations.
class IosTokenStorage final : public TokenStorage {
 public:
  static constexpr const char* kAccessTokenKey = "access_token";
  static constexpr const char* kRefreshTokenKey = "refresh_token";
  static constexpr const char* kIsGuestKey = "is_guest";

  explicit IosTokenStorage(std::shared_ptr<platform::keychain::KeychainStore> store) : store_(std::move(store)) {}

  // The keychain service of the tokens of an app.
  static std::string serviceFor(const std::string& bundleIdentifier) { return bundleIdentifier + ".auth"; }

  // Whether a sign-in survives the end of the process (false without a Secret Service), so
  // the app can say so.
  bool persists() const noexcept { return store_->persists(); }

  platform::async::Task<void> clear() override;
  // Both tokens or nothing; an absent guest flag counts as false.
  platform::async::Task<std::optional<StoredTokens>> read() override;
  // At once when the keychain is open by deadline.
  std::optional<std::optional<StoredTokens>> readBy(std::chrono::steady_clock::time_point deadline) override;
  platform::async::Task<void> write(StoredTokens tokens) override;

 private:
  std::optional<StoredTokens> readNow();

  std::shared_ptr<platform::keychain::KeychainStore> store_;
};

}  // namespace talvora::core::auth
