/*
 * Value types for layout arithmetic: points, sizes, rectangles and the limits used in measuring.
 * They hold plain floats and check nothing on construction, so a rectangle can be inverted and a
 * minimum can exceed its maximum; the methods that meet such values say how they treat them.
 */
#pragma once

#include <algorithm>
#include <limits>

#include "platform/ui/runtime/units.hpp"

namespace talvora::ui {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Offset {
  float x = 0, y = 0;
  friend constexpr Offset operator+(Offset a, Offset b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Offset operator-(Offset a, Offset b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Offset, Offset) = default;
};

struct Size {
  float width = 0, height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

// Stored as edges, not as origin and size, so width and height come out negative when the edges
// are inverted.
struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
  static constexpr Rect fromOffsetSize(Offset o, Size s) { return {o.x, o.y, o.x + s.width, o.y + s.height}; }
  constexpr float width() const { return right - left; }
  constexpr float height() const { return bottom - top; }
  constexpr Size size() const { return {width(), height()}; }
  constexpr Offset topLeft() const { return {left, top}; }
  // Left and top count as inside, right and bottom do not, so a point on the border of two
  // adjoining rectangles belongs to just one.
  constexpr bool contains(Offset p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // Unlike for points, shared edges count as inside: a rectangle contains itself.
  constexpr bool contains(const Rect& r) const {
    return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
  }
  constexpr Rect translate(Offset o) const { return {left + o.x, top + o.y, right + o.x, bottom + o.y}; }
  // Rectangles that don't meet give inverted edges: 0 to 10 with 20 to 30 gives left 20 and right
  // 10. Ask isEmpty before using the size.
  constexpr Rect intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  // The comparison also catches the inverted result of intersect.
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Size limits a parent hands to a child during measurement, in pixels. Max values may be
// infinite (unbounded).
struct Constraints {
  float minWidth = 0, maxWidth = kInfinity, minHeight = 0, maxHeight = kInfinity;

  // Equal minimum and maximum leave the child no choice of size.
  static constexpr Constraints fixed(float w, float h) { return {w, w, h, h}; }
  constexpr bool hasBoundedWidth() const { return maxWidth != kInfinity; }
  constexpr bool hasBoundedHeight() const { return maxHeight != kInfinity; }
  constexpr bool hasFixedWidth() const { return minWidth == maxWidth; }
  constexpr bool hasFixedHeight() const { return minHeight == maxHeight; }

  // std::clamp needs its low bound not to exceed the high one, so the upper bound is raised if
  // necessary and the minimum wins: 5 within a minimum of 20 and a maximum of 10 gives 20.
  constexpr float constrainWidth(float w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }
  constexpr float constrainHeight(float h) const { return std::clamp(h, minHeight, std::max(minHeight, maxHeight)); }
  constexpr Size constrain(Size s) const { return {constrainWidth(s.width), constrainHeight(s.height)}; }
  // Drops the minimums only, so a child may be smaller than its parent has to be.
  constexpr Constraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // Shrinks by the given amounts, never below zero.
  constexpr Constraints inset(float horizontal, float vertical) const {
    // An unbounded limit stays unbounded whatever is taken off.
    auto shrink = [](float v, float by) { return v == kInfinity ? v : std::max(0.0f, v - by); };
    return {std::max(0.0f, minWidth - horizontal), shrink(maxWidth, horizontal), std::max(0.0f, minHeight - vertical),
            shrink(maxHeight, vertical)};
  }
  friend constexpr bool operator==(const Constraints&, const Constraints&) = default;
};

}  // namespace talvora::ui
