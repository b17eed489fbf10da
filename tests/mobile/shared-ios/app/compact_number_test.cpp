/*
 * Checks how a double becomes short text: whole numbers print as plain digits, and others are cut,
 * not rounded, after two decimals, so 2.999 gives "2.99".
 */
#include "mobile/shared-ios/app/compact_number.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvora::shared::ios {
namespace {

TEST(CompactNumber, WritesWholeNumbersAsDigitsAndCutsOthersAfterTwoDecimals) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Whole values are held to the 64-bit integer range, so 1e300 stops at 9223372036854775807.
  // Negative zero is whole and prints "0", while 0.004 is not and is cut to "0.0".
  const std::pair<double, const char*> cases[] = {
      {12.0, "12"},
      {-3.0, "-3"},
      {0.0, "0"},
      {-0.0, "0"},
      {12.5, "12.5"},
      {2.999, "2.99"},
      {-1.239, "-1.23"},
      {0.004, "0.0"},
      {-0.004, "0.0"},
      {1.005, "1.0"},
      {12345678.5, "1.23456785E7"},
      {10000000.0, "10000000"},
      // Cut on the decimal digits: times 100 in binary these would lose a cent.
      {19.99, "19.99"},
      {0.29, "0.29"},
      {8.2, "8.2"},
      {4.35, "4.35"},
      {1e300, "9223372036854775807"},
      {-1e300, "-9223372036854775808"},
      {std::numeric_limits<double>::quiet_NaN(), "0.0"},
      {inf, "9.223372036854776E16"},
      {-inf, "-9.223372036854776E16"},
      {4503599627370495.5, "4.5035996273704955E15"},
      {0.01, "0.01"},
      {-0.019, "-0.01"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(asCompactNumber(x), text) << x;
}

}  // namespace
}  // namespace talvora::shared::ios
