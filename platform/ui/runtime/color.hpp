#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace talvora::ui {

// A colour as 32-bit ARGB in sRGB (#AARRGGBB), 8 bits a channel.
struct Color {
  std::uint32_t argb = 0xFF000000u;

  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t v) : argb(v) {}

  constexpr std::uint8_t alphaByte() const { return static_cast<std::uint8_t>(argb >> 24); }
  constexpr float alpha() const { return static_cast<float>(alphaByte()) / 255.0f; }
  constexpr float red() const { return static_cast<float>((argb >> 16) & 0xFF) / 255.0f; }
  constexpr float green() const { return static_cast<float>((argb >> 8) & 0xFF) / 255.0f; }
  constexpr float blue() const { return static_cast<float>(argb & 0xFF) / 255.0f; }

  // The same colour with its alpha set to round(a × 255); a is limited to 0..1.
  Color copy(float a) const {
    float c = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 1.0f;
    auto byte = static_cast<std::uint32_t>(std::lround(c * 255.0f));
    return Color((argb & 0x00FFFFFFu) | (byte << 24));
  }

  friend constexpr bool operator==(Color, Color) = default;

  static constexpr Color black() { return Color(0xFF000000u); }
  static constexpr Color white() { return Color(0xFFFFFFFFu); }
  static constexpr Color transparent() { return Color(0x00000000u); }
};

// Source-over composition of fg onto bg (both straight alpha).
Color compositeOver(Color fg, Color bg);

}  // namespace talvora::ui
