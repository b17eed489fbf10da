/*
 * Checks the text form of doubles and floats in two ways: tables fix the exact spelling, and
 * random bit patterns show that the text reads back to the same value. Shortest-digit output is
 * expected, with at least one digit after the point and an exponent outside the plain range. The
 * truncating variant starts from those same digits and then cuts them, so it is not expected to
 * read back.
 */
#include "platform/text/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace talvora::platform::text {
namespace {

TEST(FormatDouble, UsesPlainAndScientificForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.75, "0.75"},
      {-1.23, "-1.23"},
      {100.0, "100.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12345678.5, "1.23456785E7"},
      {1e-4, "1.0E-4"},
      {1e10, "1.0E10"},
      {1e21, "1.0E21"},
      // The plain range is 1e-3 <= |x| < 1e7.
      {1e7, "1.0E7"},
      {-1e7, "-1.0E7"},
      {9999999.0, "9999999.0"},
      {9999999.999999998, "9999999.999999998"},
      {0.001, "0.001"},
      {-0.001, "-0.001"},
      {0.00099, "9.9E-4"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      // A single shortest digit is shown as the nearest two-digit decimal.
      {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
      {2e23, "2.0E23"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
  }
}

TEST(FormatDouble, ReadsBackToTheSameValue) {
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 random(42);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    // Copying raw bits spreads the samples over all exponents and both signs, which drawing from a
    // numeric range would not do.
    std::memcpy(&value, &bits, sizeof value);
    // NaN must be left out because it never equals itself; infinities are covered by the table
    // above.
    if (!std::isfinite(value)) continue;
    const std::string text = formatDouble(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(FormatDoubleTruncated, CutsTheShortestDigitsTowardZero) {
  struct Case {
    double value;
    int fractionDigits;
    const char* text;
  };
  // Cutting works on decimal digits, not on the binary value: 0.29 * 100 is 28.999999999999996 in
  // double arithmetic, and truncating that would give 0.28. 1.005 is cut to 1.00 and shown as
  // "1.0". A result of zero loses its sign, so -0.004 gives "0.0", and 12345678.999 is cut to
  // 12345678.99 before it takes the exponent form.
  const Case cases[] = {
      {19.99, 2, "19.99"},
      {0.29, 2, "0.29"},
      {2.999, 2, "2.99"},
      {-1.239, 2, "-1.23"},
      {1.005, 2, "1.0"},
      {12.5, 2, "12.5"},
      {0.004, 2, "0.0"},
      {-0.004, 2, "0.0"},
      {-0.0, 2, "0.0"},
      {12345678.999, 2, "1.234567899E7"},
      {0.1 + 0.2, 2, "0.3"},
      {9.87654, 0, "9.0"},
      {123.456, 1, "123.4"},
      {5e-324, 2, "0.0"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {-std::numeric_limits<double>::infinity(), 2, "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDoubleTruncated(c.value, c.fractionDigits), c.text) << c.value;
  }
}

TEST(FormatFloat, UsesTheShortestDigitsOfTheFloat) {
  struct Case {
    float value;
    const char* text;
  };
  // The digits must come from the float itself: 0.1f widened to double would print as
  // 0.10000000149011612. The limits for plain form match those for doubles, so 0.001f stays plain
  // and 1e7f gets an exponent.
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {100.0f, "100.0"},
      {-2.5f, "-2.5"},
      {0.001f, "0.001"},
      {1e7f, "1.0E7"},
      {16777216.0f, "1.6777216E7"},
      {1e-4f, "1.0E-4"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
      {std::numeric_limits<float>::max(), "3.4028235E38"},
      {std::numeric_limits<float>::denorm_min(), "1.4E-45"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatFloat(c.value), c.text) << c.text;
  }
}

TEST(FormatFloat, ReadsBackToTheSameFloat) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t bits = random();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = formatFloat(value);
    // strtof rounds straight to float. Reading "0.1" with strtod would give the double 0.1, which
    // does not equal 0.1f.
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace talvora::platform::text
