#pragma once
// The outer object of every backend answer. The payload stays a tree until the caller
// decodes it as the type it expects.

#include <optional>
#include <string>

#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::network {

struct ApiErrorBody {
  std::string code = "UNKNOWN";
  std::string message;
  std::optional<bool> retry;

  bool operator==(const ApiErrorBody&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("code", &ApiErrorBody::code), field("message", &ApiErrorBody::message),
                  field("retry", &ApiErrorBody::retry));
  }
};

struct ApiEnvelope {
  bool success = false;
  std::optional<platform::json::JsonElement> data;
  std::optional<ApiErrorBody> error;

  bool operator==(const ApiEnvelope&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("success", &ApiEnvelope::success), field("data", &ApiEnvelope::data),
                  field("error", &ApiEnvelope::error));
  }
};

}  // namespace talvora::core::network
