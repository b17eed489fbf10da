#pragma once

#include "platform/ui/layout/geometry.hpp"

namespace talvora::ui {

// Position of content inside a larger space as biases: -1 start/top, 0 centre, 1 end/bottom.
// Horizontal biases follow the layout direction (start is the right edge in RTL).
struct HorizontalAlignment {
  float bias = -1;
  float align(float size, float space, LayoutDirection dir) const;
  bool operator==(const HorizontalAlignment&) const = default;
  static constexpr HorizontalAlignment Start() { return {-1}; }
  static constexpr HorizontalAlignment CenterHorizontally() { return {0}; }
  static constexpr HorizontalAlignment End() { return {1}; }
};

struct VerticalAlignment {
  float bias = -1;
  float align(float size, float space) const { return (space - size) / 2 * (1 + bias); }
  bool operator==(const VerticalAlignment&) const = default;
  static constexpr VerticalAlignment Top() { return {-1}; }
  static constexpr VerticalAlignment CenterVertically() { return {0}; }
  static constexpr VerticalAlignment Bottom() { return {1}; }
};

struct Alignment {
  float horizontal = -1, vertical = -1;
  Offset align(Size size, Size space, LayoutDirection dir) const;
  bool operator==(const Alignment&) const = default;

  static constexpr Alignment TopStart() { return {-1, -1}; }
  static constexpr Alignment TopCenter() { return {0, -1}; }
  static constexpr Alignment TopEnd() { return {1, -1}; }
  static constexpr Alignment CenterStart() { return {-1, 0}; }
  static constexpr Alignment Center() { return {0, 0}; }
  static constexpr Alignment CenterEnd() { return {1, 0}; }
  static constexpr Alignment BottomStart() { return {-1, 1}; }
  static constexpr Alignment BottomCenter() { return {0, 1}; }
  static constexpr Alignment BottomEnd() { return {1, 1}; }
};

// Any pair of biases, e.g. BiasAlignment(2 * px - 1, 2 * py - 1).
constexpr Alignment BiasAlignment(float horizontal, float vertical) { return {horizontal, vertical}; }

}  // namespace talvora::ui
