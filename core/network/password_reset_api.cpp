/*
 * Covers both steps of a password reset: asking for it by email, then setting the new password
 * with a token. They treat answers differently, since only the second goes through callApi.
 */
#include "core/network/password_reset_api.hpp"

#include "core/network/talvora_http_client.hpp"

namespace talvora::core::network {

using platform::http::HttpMethod;
using platform::json::JsonElement;
using platform::json::JsonObject;

platform::async::Task<void> PasswordResetApi::requestReset(std::string email) const {
  const JsonObject body({{"email", JsonElement::makeString(email)}});
  auto http = jsonRequest(HttpMethod::Post, "/api/v1/auth/forgot-password", body);
  // Sent without callApi, so a refusal status is not turned into an ApiException; a failed
  // exchange still throws.
  auto response = co_await client_->send(std::move(http));
  // The complete answer is awaited, whatever it says; none of it is kept.
  while (co_await response.readChunk()) {}
}

// Here a refusal does reach the caller, as an exception from callApi.
platform::async::Task<JsonObject> PasswordResetApi::resetPassword(std::string token, std::string password) const {
  const JsonObject body({{"token", JsonElement::makeString(token)}, {"password", JsonElement::makeString(password)}});
  auto http = jsonRequest(HttpMethod::Post, "/api/v1/auth/reset-password", body);
  co_return co_await callApi<JsonObject>(*client_, std::move(http));
}

}  // namespace talvora::core::network
