/*
 * Checks that a PageKey turns into an ordered list of name and text pairs, both called on the
 * PageNumber itself and through PageKey.
 */
#include "core/common/page_key.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvora::core::common {
namespace {

TEST(PageKey, PageNumberGivesPageThenPerPage) {
  const QueryParameters expected = {{"page", "1"}, {"per_page", "20"}};
  EXPECT_EQ((PageKey::PageNumber{1, 20}.asQueryParameters()), expected);
  EXPECT_EQ(PageKey(PageKey::PageNumber{1, 20}).asQueryParameters(), expected);
}

TEST(PageKey, WritesNegativeNumbersUnchecked) {
  // The smallest int32 has no positive counterpart, so formatting by negating first would overflow
  // on it.
  EXPECT_EQ((PageKey::PageNumber{-3, std::numeric_limits<std::int32_t>::min()}.asQueryParameters()),
            (QueryParameters{{"page", "-3"}, {"per_page", "-2147483648"}}));
}

}  // namespace
}  // namespace talvora::core::common
