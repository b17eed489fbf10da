#pragma once
// The density to ask the two background pictures for: they cover their box, cropped, so a
// box of another shape than the picture's zooms it and needs more pixels per dp.

#include <algorithm>
#include <cmath>

#include "platform/ui/layout/geometry.hpp"

namespace talvora::shared::ios::resources {

// The phone screen both backgrounds are painted for (tools/backgrounds), in dp.
inline constexpr ui::Size kBackgroundSizeDp{390, 844};

// The pixels per dp of a background covering a box of boxDp at density. A zoom of less than
// a thousandth (a box rounded to whole pixels) counts as none; an unbounded or empty box
// counts as the picture's own size.
inline float backgroundDensity(ui::Size boxDp, float density) {
  float zoom = std::max(boxDp.width / kBackgroundSizeDp.width, boxDp.height / kBackgroundSizeDp.height);
  if (!std::isfinite(zoom) || !(zoom > 0)) zoom = 1;
  return density * zoom * 0.999f;
}

}  // namespace talvora::shared::ios::resources
