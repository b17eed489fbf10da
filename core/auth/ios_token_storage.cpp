/*
 * Keeps the token pair and its guest flag as three keychain items, with no suspension inside any
 * operation. Both read paths go through readNow, so they agree on what counts as a stored pair.
 */
#include "core/auth/ios_token_storage.hpp"

namespace talvora::core::auth {

platform::async::Task<void> IosTokenStorage::clear() {
  // Once this item is gone readNow reports no pair, even if the later removals do not happen.
  store_->remove(kAccessTokenKey);
  store_->remove(kRefreshTokenKey);
  store_->remove(kIsGuestKey);
  co_return;
}

std::optional<StoredTokens> IosTokenStorage::readNow() {
  auto access = store_->getString(kAccessTokenKey);
  if (!access) return std::nullopt;
  auto refresh = store_->getString(kRefreshTokenKey);
  if (!refresh) return std::nullopt;
  const bool isGuest = store_->getBool(kIsGuestKey).value_or(false);
  return StoredTokens{std::move(*access), std::move(*refresh), isGuest};
}

platform::async::Task<std::optional<StoredTokens>> IosTokenStorage::read() { co_return readNow(); }

std::optional<std::optional<StoredTokens>> IosTokenStorage::readBy(std::chrono::steady_clock::time_point deadline) {
  // The outer nullopt means not open in time; an inner one means no complete pair.
  if (!store_->openBy(deadline)) return std::nullopt;
  return readNow();
}

platform::async::Task<void> IosTokenStorage::write(StoredTokens tokens) {
  store_->putString(kAccessTokenKey, tokens.accessToken);
  store_->putString(kRefreshTokenKey, tokens.refreshToken);
  store_->putBool(kIsGuestKey, tokens.isGuest);
  co_return;
}

}  // namespace talvora::core::auth
