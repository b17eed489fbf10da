/*
 * Reads and writes one preferences resource with a GET and a PUT on the same path, both answering
 * with a plain JSON object. Nothing is cached here, so each call is a fresh exchange.
 */
#include "core/network/settings_api.hpp"

#include "core/network/api_call.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::network {

namespace {
constexpr std::string_view kPath = "/api/v1/me/preferences/cinematic";
}

platform::async::Task<platform::json::JsonObject> SettingsApi::cinematicPreferences() const {
  return callApi<platform::json::JsonObject>(*client_,
                                             detail::makeRequest(platform::http::HttpMethod::Get, std::string(kPath)));
}

platform::async::Task<platform::json::JsonObject> SettingsApi::updateCinematicPreferences(
    platform::json::JsonObject preferences) const {
  // No stored values are merged in: to change one preference and keep the rest, pass the full
  // object.
  return callApi<platform::json::JsonObject>(
      *client_,
      detail::makeRequest(platform::http::HttpMethod::Put, std::string(kPath), platform::json::writeJson(preferences)));
}

}  // namespace talvora::core::network
