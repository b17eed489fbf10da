#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/model/auth_records.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"

namespace talvora::core::network {

// Registration, sign-in and token refresh, on the unauthenticated client. Immutable; safe
// for several tasks at once.
class AuthApi {
 public:
  explicit AuthApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  // POST "/api/v1/auth/register". With a guest token, "Authorization: Bearer <token>" is
  // added ("register" itself is a reserved word of the language).
  platform::async::Task<model::TokenPairDto> registerAccount(
      model::RegisterRequest request, std::optional<std::string> guestToken = std::nullopt) const;
  // POST "/api/v1/auth/login".
  platform::async::Task<model::TokenPairDto> login(model::LoginRequest request) const;
  // POST "/api/v1/auth/refresh".
  platform::async::Task<model::TokenPairDto> refresh(std::string refreshToken) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
