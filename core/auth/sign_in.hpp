#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/auth/token_manager.hpp"
#include "core/network/auth_api.hpp"
#include "platform/async/task.hpp"

namespace talvora::core::auth {

// A login or registration answer that carries no refresh token.
class MissingRefreshTokenError : public std::runtime_error {
 public:
  MissingRefreshTokenError() : std::runtime_error("The server did not return a refresh token") {}
};

// The app session's sign-in and registration: the call, then the answer's pair handed to
// the token manager. An answer without a refresh token stores nothing.
platform::async::Task<void> loginAndStore(const network::AuthApi& authApi, TokenManager& tokenManager,
                                          std::string email, std::string password);
platform::async::Task<void> registerAndStore(const network::AuthApi& authApi, TokenManager& tokenManager,
                                             std::string email, std::string password,
                                             std::optional<std::string> displayName);

}  // namespace talvora::core::auth
