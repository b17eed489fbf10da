#pragma once
// Contrast as the accessibility guidelines measure it (relative luminance, 1:1 to 21:1),
// read from drawn pixels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/layout/geometry.hpp"

namespace talvora::ui::testing {

inline double relativeLuminance(std::uint32_t rgb) {
  auto channel = [](std::uint32_t byte) {
    const double c = static_cast<double>(byte & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

inline double contrastRatio(std::uint32_t a, std::uint32_t b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline int colourDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0})
    d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
  return d;
}

// The contrast of text drawn in textColour with what lies behind it, in the text's box (in
// pixels): each column's pixel least like the text is taken as the backdrop there (a line
// box always has rows without ink); the contrasts of all columns, lowest first.
inline std::vector<double> textContrasts(const ImageBitmap& shot, Rect box, std::uint32_t textColour) {
  std::vector<double> out;
  const int left = std::max(0, static_cast<int>(std::floor(box.left)));
  const int right = std::min(shot.width(), static_cast<int>(std::ceil(box.right)));
  const int top = std::max(0, static_cast<int>(std::floor(box.top)));
  const int bottom = std::min(shot.height(), static_cast<int>(std::ceil(box.bottom)));
  for (int x = left; x < right; ++x) {
    std::uint32_t backdrop = 0;
    int farthest = -1;
    for (int y = top; y < bottom; ++y) {
      const std::uint32_t p = shot.pixel(x, y) & 0xFFFFFFu;
      if (const int d = colourDistance(p, textColour); d > farthest) {
        farthest = d;
        backdrop = p;
      }
    }
    if (farthest >= 0) out.push_back(contrastRatio(backdrop, textColour));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace talvora::ui::testing
