/*
 * Keeps dp and sp lengths as types of their own, so that neither becomes pixels or the other unit
 * unnoticed: their constructors from float are explicit. Code writes lengths as literals such as
 * 16_dp, does its arithmetic in Dp or Sp, and turns the result into pixels through Density::px,
 * whose overloads decide whether the font scale applies.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace talvora::ui {

// Density-independent length: one dp is one pixel at density 1.
struct Dp {
  float value = 0;
  constexpr Dp() = default;
  constexpr explicit Dp(float v) : value(v) {}
  friend constexpr Dp operator+(Dp a, Dp b) { return Dp(a.value + b.value); }
  friend constexpr Dp operator-(Dp a, Dp b) { return Dp(a.value - b.value); }
  friend constexpr Dp operator*(Dp a, float f) { return Dp(a.value * f); }
  friend constexpr Dp operator*(float f, Dp a) { return Dp(a.value * f); }
  friend constexpr Dp operator/(Dp a, float f) { return Dp(a.value / f); }
  friend constexpr Dp operator-(Dp a) { return Dp(-a.value); }
  friend constexpr bool operator==(Dp, Dp) = default;
  friend constexpr auto operator<=>(Dp a, Dp b) { return a.value <=> b.value; }
};

// Scalable length for text: dp multiplied by the user's font scale.
struct Sp {
  float value = 0;
  constexpr Sp() = default;
  constexpr explicit Sp(float v) : value(v) {}
  friend constexpr Sp operator*(Sp a, float f) { return Sp(a.value * f); }
  friend constexpr bool operator==(Sp, Sp) = default;
};

inline namespace literals {
constexpr Dp operator""_dp(long double v) { return Dp(static_cast<float>(v)); }
constexpr Dp operator""_dp(unsigned long long v) { return Dp(static_cast<float>(v)); }
constexpr Sp operator""_sp(long double v) { return Sp(static_cast<float>(v)); }
constexpr Sp operator""_sp(unsigned long long v) { return Sp(static_cast<float>(v)); }
}  // namespace literals

struct Density {
  float density = 1;
  float fontScale = 1;
  constexpr float px(Dp d) const { return d.value * density; }
  // Text takes both factors: at density 2 and font scale 1.5, 16_sp gives 16 * 1.5 * 2 = 48 px,
  // while 16_dp gives 32.
  constexpr float px(Sp s) const { return s.value * fontScale * density; }
  // A zero, negative or NaN density fails the test, and the pixels come back unscaled instead of
  // being divided by it.
  constexpr float toDp(float px) const { return density > 0 ? px / density : px; }
  friend constexpr bool operator==(const Density&, const Density&) = default;
};

enum class LayoutDirection { Ltr, Rtl };

// Replaces NaN and infinities so that no such number reaches the drawing library.
inline float finiteOr(float v, float fallback = 0) { return std::isfinite(v) ? v : fallback; }

}  // namespace talvora::ui
