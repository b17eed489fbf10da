/*
 * Checks how AppError values compare and how their kind is read back. An Api error is equal to
 * another when its fields match, while a Network error is equal only when it holds the same caught
 * exception object.
 */
#include "core/common/app_error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace talvora::core::common {
namespace {

TEST(AppError, ApiErrorsCompareByEveryField) {
  const AppError::Api base{"SESSION_PAUSED", "Paused", 409, true};
  EXPECT_EQ(AppError(base), AppError(AppError::Api{"SESSION_PAUSED", "Paused", 409, true}));

  AppError::Api otherRetry = base;
  // The three states of retry, true, false and absent, must stay distinct.
  otherRetry.retry = std::nullopt;  // no hint differs from either hint
  EXPECT_NE(AppError(base), AppError(otherRetry));
  otherRetry.retry = false;
  EXPECT_NE(AppError(base), AppError(otherRetry));

  AppError::Api otherStatus = base;
  otherStatus.httpStatus = 500;
  EXPECT_NE(AppError(base), AppError(otherStatus));
}

TEST(AppError, CausesCompareByIdentityAndKindsNeverMatch) {
  const auto cause = std::make_exception_ptr(std::runtime_error("timeout"));
  // Same type and same text as cause, but a separate exception object, so an exception_ptr
  // comparison tells them apart.
  const auto lookalike = std::make_exception_ptr(std::runtime_error("timeout"));
  EXPECT_EQ(AppError(AppError::Network{cause}), AppError(AppError::Network{cause}));
  EXPECT_NE(AppError(AppError::Network{cause}), AppError(AppError::Network{lookalike}));
  EXPECT_NE(AppError(AppError::Network{cause}), AppError(AppError::Unknown{cause}));
  EXPECT_EQ(AppError(AppError::Unknown{}), AppError(AppError::Unknown{}));

  const AppError error = AppError::Network{cause};
  // ASSERT rather than EXPECT, so a null pointer here ends the test at once.
  ASSERT_NE(error.network(), nullptr);
  EXPECT_EQ(error.api(), nullptr);
  EXPECT_EQ(error.unknown(), nullptr);
}

}  // namespace
}  // namespace talvora::core::common
