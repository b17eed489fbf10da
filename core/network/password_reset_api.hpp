#pragma once

#include <memory>
#include <string>

#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

// Asking for a password reset and setting a new password, on the unauthenticated client.
class PasswordResetApi {
 public:
  explicit PasswordResetApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  // POST "/api/v1/auth/forgot-password" with {"email": ...}. Waits for the complete answer
  // and does not read it: only a failure of the exchange itself reaches the caller.
  platform::async::Task<void> requestReset(std::string email) const;
  // POST "/api/v1/auth/reset-password" with {"token": ..., "password": ...}.
  platform::async::Task<platform::json::JsonObject> resetPassword(std::string token, std::string password) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
