#pragma once

#include <memory>

#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

// The signed-in user's account, on the authenticated client.
class AccountApi {
 public:
  explicit AccountApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  // GET "/api/v1/me/profile": the profile object as it came.
  platform::async::Task<platform::json::JsonObject> profile() const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
