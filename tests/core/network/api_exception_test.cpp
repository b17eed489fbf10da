/*
 * Checks that ApiException can be caught as a standard exception and that its fields carry over
 * unchanged into the application's error type.
 */
#include "core/network/api_exception.hpp"

#include <gtest/gtest.h>

namespace talvora::core::network {
namespace {

TEST(ApiException, IsAnOrdinaryExceptionWhoseTextIsTheMessage) {
  try {
    throw ApiException("RATE_LIMITED", "Slow down", 429, true);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Slow down");
  }
  // An empty message stays empty; the code is not put in its place.
  const ApiException empty("UNKNOWN", "", 500);
  EXPECT_STREQ(empty.what(), "");
  EXPECT_EQ(empty.message(), "");
}

TEST(ApiException, ToAppErrorCopiesEveryField) {
  EXPECT_EQ(ApiException("RATE_LIMITED", "Slow down", 429, true).toAppError(),
            (common::AppError::Api{"RATE_LIMITED", "Slow down", 429, true}));
  // A retry hint of false is kept as a value, distinct from the absent hint below.
  EXPECT_EQ(ApiException("NOPE", "No", 403, false).toAppError().retry, false);

  const ApiException noHint(std::string(api_error_codes::kResponseDecode), "Bad payload", 200);
  EXPECT_EQ(noHint.retry(), std::nullopt);
  EXPECT_EQ(noHint.toAppError(), (common::AppError::Api{"RESPONSE_DECODE", "Bad payload", 200, std::nullopt}));
}

}  // namespace
}  // namespace talvora::core::network
