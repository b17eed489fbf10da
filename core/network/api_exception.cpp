/*
 * Carries a failed call's details and copies them into the app's own error value.
 */
#include "core/network/api_exception.hpp"

#include <utility>

namespace talvora::core::network {

// The base copies the message before message_ takes it by move; bases are initialized first,
// whatever order is written.
ApiException::ApiException(std::string code, std::string message, std::int32_t httpStatus, std::optional<bool> retry)
    : std::runtime_error(message),
      code_(std::move(code)),
      message_(std::move(message)),
      httpStatus_(httpStatus),
      retry_(retry) {}

common::AppError::Api ApiException::toAppError() const {
  return common::AppError::Api{code_, message_, httpStatus_, retry_};
}

}  // namespace talvora::core::network
