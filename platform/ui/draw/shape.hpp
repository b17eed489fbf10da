#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/units.hpp"

namespace talvora::ui {

// Corner radii in pixels, resolved for one box.
struct CornerRadii {
  float topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  bool isZero() const { return topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0; }
};

// The outline of a box: a rectangle with rounded corners (each in dp or as a percentage
// of the shorter side), or an ellipse.
struct Shape {
  enum class Kind { Rectangle, Rounded, Ellipse };
  struct Corner {
    float value = 0;
    bool percent = false;
    bool operator==(const Corner&) const = default;
  };
  Kind kind = Kind::Rectangle;
  Corner topStart, topEnd, bottomEnd, bottomStart;

  CornerRadii resolve(Size box, const Density& d, LayoutDirection dir) const;
  bool operator==(const Shape&) const = default;
};

inline Shape RectangleShape() { return {}; }
Shape RoundedCornerShape(Dp all);
Shape RoundedCornerShape(Dp topStart, Dp topEnd, Dp bottomEnd, Dp bottomStart);
Shape RoundedCornerShapePercent(float percent);
inline Shape CircleShape() { return RoundedCornerShapePercent(50); }
inline Shape EllipseShape() { return Shape{Shape::Kind::Ellipse, {}, {}, {}, {}}; }

struct ColorStop {
  float offset;
  Color color;
  bool operator==(const ColorStop&) const = default;
};

// A paint: one colour or a linear gradient with stops. Gradient end points are fractions
// of the painted box (0,0 top-left; 1,1 bottom-right).
struct Brush {
  enum class Kind { Solid, Linear };
  Kind kind = Kind::Solid;
  Color color;
  std::vector<ColorStop> stops;
  Offset start{0, 0}, end{0, 1};

  static Brush solid(Color c) { return Brush{Kind::Solid, c, {}, {}, {}}; }
  // Evenly spaced colours, top to bottom.
  static Brush verticalGradient(std::vector<Color> colors);
  static Brush verticalGradient(std::vector<ColorStop> stops);
  static Brush horizontalGradient(std::vector<Color> colors);
  static Brush horizontalGradient(std::vector<ColorStop> stops);
  bool operator==(const Brush&) const = default;
};

// Fingerprints of what a shape and a brush paint, for the keys of what a node draws.
std::uint64_t drawKeyOf(const Shape& shape);
std::uint64_t drawKeyOf(const Brush& brush);

}  // namespace talvora::ui
