/*
 * Reduces a picture's own size and its drawn box to a single scale factor of at most 1, applied to
 * both sides.
 */
#include "platform/image/drawn_size.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvora::platform::image {

PixelSize decodedSize(int width, int height, const DrawnSize& drawn) noexcept {
  if (width <= 0 || height <= 0) return {width, height};
  constexpr double kFree = std::numeric_limits<double>::infinity();
  const double sx = drawn.width > 0 ? static_cast<double>(drawn.width) / width : kFree;
  const double sy = drawn.height > 0 ? static_cast<double>(drawn.height) / height : kFree;
  // A side that bounds nothing covers whatever the other side asks.
  const bool both = sx != kFree && sy != kFree;
  // For a 400x200 picture in a 100x100 box, sx is 0.25 and sy 0.5: fitting takes 0.25 and gives
  // 100x50, covering takes 0.5 and gives 200x100.
  const double s = std::min(1.0, drawn.cover && both ? std::max(sx, sy) : std::min(sx, sy));
  if (s >= 1.0) return {width, height};
  const auto side = [s](int n) { return std::clamp(static_cast<int>(std::lround(n * s)), 1, n); };
  return {side(width), side(height)};
}

}  // namespace talvora::platform::image
