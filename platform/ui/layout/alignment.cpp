/*
 * Turns biases and arrangement kinds into pixel offsets. The align functions give content a share
 * of the free space, and arrange walks along one axis and writes each child's position to the
 * caller's span.
 */
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/arrangement.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace talvora::ui {

float HorizontalAlignment::align(float size, float space, LayoutDirection dir) const {
  const float b = dir == LayoutDirection::Rtl ? -bias : bias;
  // The factor runs from 0 to 2 over half the free space: size 20 in 100 gives 0, 40 or 80 for
  // biases -1, 0 and 1.
  return std::round((space - size) / 2 * (1 + b));
}

Offset Alignment::align(Size size, Size space, LayoutDirection dir) const {
  const float h = dir == LayoutDirection::Rtl ? -horizontal : horizontal;
  return {std::round((space.width - size.width) / 2 * (1 + h)),
          std::round((space.height - size.height) / 2 * (1 + vertical))};
}

void Arrangement::arrange(float total, std::span<const float> sizes, float spacingPx, bool reversed,
                          std::span<float> out) const {
  // out must have room for as many entries as sizes.
  const std::size_t n = sizes.size();
  if (n == 0) return;
  const float used = std::accumulate(sizes.begin(), sizes.end(), 0.0f);
  float gap = 0, lead = 0;
  const float room = total - used;
  // Overflowing children make room negative: End and Center then start before 0, while the Space
  // kinds fall back to no gaps. With 60 left and three children, the gap is 30 for SpaceBetween,
  // 20 for SpaceAround and 15 for SpaceEvenly.
  switch (kind) {
    case Kind::Start: break;
    case Kind::End: lead = room; break;
    case Kind::Center: lead = room / 2; break;
    case Kind::SpaceBetween:
      if (n > 1) gap = std::max(0.0f, room) / static_cast<float>(n - 1);
      break;
    case Kind::SpaceAround:
      gap = std::max(0.0f, room) / static_cast<float>(n);
      lead = gap / 2;
      break;
    case Kind::SpaceEvenly:
      gap = std::max(0.0f, room) / static_cast<float>(n + 1);
      lead = gap;
      break;
    case Kind::SpacedBy: {
      gap = spacingPx;
      const float groupRoom = room - gap * static_cast<float>(n - 1);
      lead = groupRoom > 0 ? groupRoom / 2 * (1 + groupBias) : 0;
      break;
    }
  }
  float pos = lead;
  for (std::size_t i = 0; i < n; ++i) {
    // Only the copy is rounded; pos keeps its fraction so that rounding errors don't add up.
    const float p = std::round(pos);
    out[i] = reversed ? total - p - sizes[i] : p;
    pos += sizes[i] + gap;
  }
}

}  // namespace talvora::ui
