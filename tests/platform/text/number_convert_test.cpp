/*
 * Checks number conversion at the edges of the 32-bit and 64-bit ranges. The casts from double are
 * expected to give a value for every input, with NaN as 0 and out-of-range values clamped to the
 * nearest limit. The parsers instead report bad or out-of-range text as nullopt and never clamp
 * it.
 */
#include "platform/text/number_convert.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvora::platform::text {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingCasts, TruncateTowardZeroAndSaturate) {
  using L = std::numeric_limits<std::int64_t>;
  struct Case64 {
    double value;
    std::int64_t expected;
  };
  // Near 2^63 doubles are 1024 apart below the limit, so the int64 maximum itself has no double.
  // 2^63 must therefore saturate, while 2^63 - 1024 converts exactly.
  const Case64 cases64[] = {
      {kNaN, 0},
      {kInf, L::max()},
      {-kInf, L::min()},
      {1e300, L::max()},
      {-1e300, L::min()},
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {9223372036854775808.0, L::max()},             // 2^63, just out of range
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {-9223372036854775808.0, L::min()},
  };
  for (const Case64& c : cases64) EXPECT_EQ(saturatingToInt64(c.value), c.expected) << c.value;

  using I = std::numeric_limits<std::int32_t>;
  struct Case32 {
    double value;
    std::int32_t expected;
  };
  // The fraction goes before the range matters: 2147483647.9 truncates to the maximum and
  // -2147483648.9 to the minimum, while 2147483648.0 and -2147483649.0 really saturate.
  const Case32 cases32[] = {
      {kNaN, 0},
      {kInf, I::max()},
      {-kInf, I::min()},
      {2147483647.9, I::max()},
      {2147483648.0, I::max()},
      {-2147483648.9, I::min()},
      {-2147483649.0, I::min()},
      {-7.99, -7},
      {1e10, I::max()},
  };
  for (const Case32& c : cases32) EXPECT_EQ(saturatingToInt32(c.value), c.expected) << c.value;
}

TEST(ParseInt, AcceptsOnlyStrictInRangeDecimalLiterals) {
  EXPECT_EQ(parseInt32("0"), 0);
  EXPECT_EQ(parseInt32("-0"), 0);
  EXPECT_EQ(parseInt32("007"), 7);
  EXPECT_EQ(parseInt32("2147483647"), 2147483647);
  EXPECT_EQ(parseInt32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // The limit is spelled with min() because C++ reads a negative literal as minus applied to
  // 9223372036854775808, which does not fit in int64.
  EXPECT_EQ(parseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());

  for (const char* bad : {"", "-", "+1", " 1", "1 ", "1.0", "1e3", "0x10", "--1", "1-", "2147483648", "-2147483649",
                          "\xD9\xA1" /* Arabic-Indic one */}) {
    EXPECT_EQ(parseInt32(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parseInt64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseInt64("-9223372036854775809"), std::nullopt);
  // The explicit length keeps the NUL byte in the view; built from the bare literal, the view
  // would end at "12" and parse.
  EXPECT_EQ(parseInt64(std::string_view("12\0", 3)), std::nullopt);
}

}  // namespace
}  // namespace talvora::platform::text
