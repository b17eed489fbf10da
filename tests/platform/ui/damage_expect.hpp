#pragma once
// What the damage tests hold a repaint to.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/ui/draw/damage.hpp"

namespace talvora::ui {

// The repainted region is not empty and stays within the union of a text's old and new
// rectangles, with the few pixels its glyph edges may reach past them.
inline ::testing::AssertionResult repaintedOnlyWithin(const DamageRegion& repainted, const Rect& before,
                                                      const Rect& after, float slack = 4) {
  if (repainted.empty()) return ::testing::AssertionFailure() << "nothing was repainted";
  const Rect got = repainted.bounds();
  const Rect limit{std::min(before.left, after.left) - slack, std::min(before.top, after.top) - slack,
                   std::max(before.right, after.right) + slack, std::max(before.bottom, after.bottom) + slack};
  if (got.left >= limit.left && got.top >= limit.top && got.right <= limit.right && got.bottom <= limit.bottom)
    return ::testing::AssertionSuccess();
  std::ostringstream o;
  o << "repainted (" << got.left << ", " << got.top << ", " << got.right << ", " << got.bottom << ") leaves ("
    << limit.left << ", " << limit.top << ", " << limit.right << ", " << limit.bottom << ")";
  return ::testing::AssertionFailure() << o.str();
}

}  // namespace talvora::ui
