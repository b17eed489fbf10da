/*
 * Reads the signed-in user's profile with one GET that has no body; callApi sends it and yields
 * the answer as an untyped JSON object.
 */
#include "core/network/account_api.hpp"

#include "core/network/talvora_http_client.hpp"

namespace talvora::core::network {

platform::async::Task<platform::json::JsonObject> AccountApi::profile() const {
  platform::http::HttpRequest request;
  request.method = platform::http::HttpMethod::Get;
  request.url = "/api/v1/me/profile";
  co_return co_await callApi<platform::json::JsonObject>(*client_, std::move(request));
}

}  // namespace talvora::core::network
