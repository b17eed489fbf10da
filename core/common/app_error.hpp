#pragma once
// A failure kept as a plain value, so that state holders can store and show it.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace talvora::core::common {

namespace app_error_kind {

// The backend refused the request, or its answer cannot be understood.
struct Api {
  std::string code;
  std::string message;
  std::int32_t httpStatus = 0;
  std::optional<bool> retry;  // the backend's hint; none when it gave none
  bool operator==(const Api&) const = default;
};

// The exchange itself failed (no connection, time-out, broken transfer).
struct Network {
  std::exception_ptr cause;  // may be empty
  bool operator==(const Network&) const = default;
};

// Any other failure.
struct Unknown {
  std::exception_ptr cause;  // may be empty
  bool operator==(const Unknown&) const = default;
};

}  // namespace app_error_kind

// Exactly one of AppError::Api, AppError::Network, AppError::Unknown. Equality is by
// value; causes compare by identity of the caught exception.
struct AppError : std::variant<app_error_kind::Api, app_error_kind::Network, app_error_kind::Unknown> {
  using Api = app_error_kind::Api;
  using Network = app_error_kind::Network;
  using Unknown = app_error_kind::Unknown;
  using variant::variant;

  const Api* api() const { return std::get_if<Api>(this); }
  const Network* network() const { return std::get_if<Network>(this); }
  const Unknown* unknown() const { return std::get_if<Unknown>(this); }
};

}  // namespace talvora::core::common
