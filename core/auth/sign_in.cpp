/*
 * Sends the credentials to the backend, then passes the returned pair through store to the token
 * manager, which writes it and publishes the logged-in state. A failed call throws before store is
 * reached, so an earlier login stays as it was.
 */
#include "core/auth/sign_in.hpp"

namespace talvora::core::auth {

namespace {

platform::async::Task<void> store(TokenManager& tokenManager, model::TokenPairDto pair) {
  // Must precede onLogin, which moves the generation and overwrites the stored pair.
  if (!pair.refreshToken) throw MissingRefreshTokenError();
  co_await tokenManager.onLogin(std::move(pair.accessToken), std::move(*pair.refreshToken));
}

}  // namespace

// The coroutine holds authApi and tokenManager by reference, so both must outlive the task.
platform::async::Task<void> loginAndStore(const network::AuthApi& authApi, TokenManager& tokenManager,
                                          std::string email, std::string password) {
  model::LoginRequest request{std::move(email), std::move(password), std::nullopt};
  auto pair = co_await authApi.login(std::move(request));
  co_await store(tokenManager, std::move(pair));
}

platform::async::Task<void> registerAndStore(const network::AuthApi& authApi, TokenManager& tokenManager,
                                             std::string email, std::string password,
                                             std::optional<std::string> displayName) {
  model::RegisterRequest request{std::move(email), std::move(password), std::move(displayName), std::nullopt};
  auto pair = co_await authApi.registerAccount(std::move(request));
  co_await store(tokenManager, std::move(pair));
}

}  // namespace talvora::core::auth
