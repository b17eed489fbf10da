/*
 * Obtains token pairs from three endpoints along one route: jsonRequest writes the record as the
 * body, then callApi sends it and decodes the pair. No token is kept here, so storing the result
 * is left to the caller.
 */
#include "core/network/auth_api.hpp"

#include "core/network/talvora_http_client.hpp"

namespace talvora::core::network {

using platform::http::HttpMethod;

platform::async::Task<model::TokenPairDto> AuthApi::registerAccount(model::RegisterRequest request,
                                                                    std::optional<std::string> guestToken) const {
  auto http = jsonRequest(HttpMethod::Post, "/api/v1/auth/register", request);
  // Presence decides: without a guest token the header is left out altogether.
  if (guestToken) http.headers.append("Authorization", "Bearer " + *guestToken);
  co_return co_await callApi<model::TokenPairDto>(*client_, std::move(http));
}

platform::async::Task<model::TokenPairDto> AuthApi::login(model::LoginRequest request) const {
  auto http = jsonRequest(HttpMethod::Post, "/api/v1/auth/login", request);
  co_return co_await callApi<model::TokenPairDto>(*client_, std::move(http));
}

platform::async::Task<model::TokenPairDto> AuthApi::refresh(std::string refreshToken) const {
  // The refresh token travels in the body; no Authorization header is set here.
  const model::RefreshRequest body{std::move(refreshToken)};
  auto http = jsonRequest(HttpMethod::Post, "/api/v1/auth/refresh", body);
  co_return co_await callApi<model::TokenPairDto>(*client_, std::move(http));
}

}  // namespace talvora::core::network
