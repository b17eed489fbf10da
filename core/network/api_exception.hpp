#pragma once
// The exception of every backend call that was refused or whose answer cannot be
// understood.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/common/app_error.hpp"

namespace talvora::core::network {

// Codes the client itself puts into an ApiException; the backend's own pass unchanged.
namespace api_error_codes {
inline constexpr std::string_view kNetwork = "NETWORK";
inline constexpr std::string_view kResponseDecode = "RESPONSE_DECODE";
inline constexpr std::string_view kUnknown = "UNKNOWN";
inline constexpr std::string_view kStreamInterrupted = "STREAM_INTERRUPTED";
}  // namespace api_error_codes

// Derives from std::runtime_error so that any handler of ordinary exceptions catches it.
// what() is exactly message(); it carries no cause.
class ApiException : public std::runtime_error {
 public:
  ApiException(std::string code, std::string message, std::int32_t httpStatus,
               std::optional<bool> retry = std::nullopt);

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  std::int32_t httpStatus() const noexcept { return httpStatus_; }
  std::optional<bool> retry() const noexcept { return retry_; }

  common::AppError::Api toAppError() const;

 private:
  std::string code_;
  std::string message_;
  std::int32_t httpStatus_;
  std::optional<bool> retry_;
};

}  // namespace talvora::core::network
