#pragma once
// The signed-in reader's cinematic preferences: one free-form object, read and replaced
// whole.

#include <memory>
#include <utility>

#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

class SettingsApi final {
 public:
  explicit SettingsApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  platform::async::Task<platform::json::JsonObject> cinematicPreferences() const;
  // Sends the object member for member, as given.
  platform::async::Task<platform::json::JsonObject> updateCinematicPreferences(
      platform::json::JsonObject preferences) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
