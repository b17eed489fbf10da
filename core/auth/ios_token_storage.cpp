#include "core/auth/ios_token_storage.hpp"

namespace talvora::core::auth {

platform::async::Task<void> IosTokenStorage::clear() {
  store_->remove(kAccessTokenKey);
  store_->remove(kRefreshTokenKey);
  store_->remove(kIsGuestKey);
  co_return;
}

platform::async::Task<std::optional<StoredTokens>> IosTokenStorage::read() {
  auto access = store_->getString(kAccessTokenKey);
  if (!access) co_return std::nullopt;
  auto refresh = store_->getString(kRefreshTokenKey);
  if (!refresh) co_return std::nullopt;
  const bool isGuest = store_->getBool(kIsGuestKey).value_or(false);
  co_return StoredTokens{std::move(*access), std::move(*refresh), isGuest};
}

platform::async::Task<void> IosTokenStorage::write(StoredTokens tokens) {
  store_->putString(kAccessTokenKey, tokens.accessToken);
  store_->putString(kRefreshTokenKey, tokens.refreshToken);
  store_->putBool(kIsGuestKey, tokens.isGuest);
  co_return;
}

}  // namespace talvora::core::auth
