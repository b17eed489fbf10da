/*
 * Builds shapes and brushes as plain values and derives from them what drawing needs. Corners stay
 * in dp or percent until Shape::resolve is given a box, density and direction, so one shape serves
 * boxes of different sizes. The drawKeyOf functions hash the same values for use as keys, and
 * compositeOver flattens two colours into one.
 */
#include "platform/ui/draw/shape.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/ui/draw/damage.hpp"

namespace talvora::ui {

std::uint64_t drawKeyOf(const Shape& shape) {
  auto corner = [](const Shape::Corner& c) {
    // Negative zero equals zero but has other bits, so both hash as 0.0f. The low bit keeps 8 dp
    // and 8 percent apart.
    return std::uint64_t{std::bit_cast<std::uint32_t>(c.value == 0 ? 0.0f : c.value)} << 1 | std::uint64_t{c.percent};
  };
  DrawHash h;
  h.add(static_cast<std::uint64_t>(shape.kind)).add(corner(shape.topStart)).add(corner(shape.topEnd));
  return h.add(corner(shape.bottomEnd)).add(corner(shape.bottomStart)).value();
}

std::uint64_t drawKeyOf(const Brush& brush) {
  DrawHash h;
  h.add(static_cast<std::uint64_t>(brush.kind)).add(std::uint64_t{brush.color.argb});
  h.add(brush.start.x).add(brush.start.y).add(brush.end.x).add(brush.end.y);
  for (const ColorStop& s : brush.stops) h.add(s.offset).add(std::uint64_t{s.color.argb});
  return h.add(static_cast<std::uint64_t>(brush.stops.size())).value();
}

Color compositeOver(Color fg, Color bg) {
  const float fa = fg.alpha(), ba = bg.alpha();
  const float a = fa + ba * (1 - fa);
  // Nothing visible remains, and the division by a below would be by zero.
  if (a <= 0) return Color::transparent();
  auto ch = [&](float f, float b) {
    // Colours are not premultiplied, hence the division by a. The clamp stops rounding error from
    // carrying a channel into its neighbour's byte.
    return static_cast<std::uint32_t>(std::lround(std::clamp((f * fa + b * ba * (1 - fa)) / a, 0.0f, 1.0f) * 255));
  };
  return Color((static_cast<std::uint32_t>(std::lround(a * 255)) << 24) | (ch(fg.red(), bg.red()) << 16) |
               (ch(fg.green(), bg.green()) << 8) | ch(fg.blue(), bg.blue()));
}

CornerRadii Shape::resolve(Size box, const Density& d, LayoutDirection dir) const {
  if (kind == Kind::Rectangle) return {};
  const float shorter = std::min(box.width, box.height);
  auto px = [&](const Corner& c) {
    const float v = c.percent ? shorter * c.value / 100 : d.density * c.value;
    // In a 100 x 40 px box at density 2, 16 dp gives 32 and is cut to 20, so neighbouring corners
    // never overlap. NaN would pass through clamp, so non-finite values become 0.
    return std::isfinite(v) ? std::clamp(v, 0.0f, shorter / 2) : 0.0f;
  };
  if (kind == Kind::Ellipse) return {shorter / 2, shorter / 2, shorter / 2, shorter / 2};
  CornerRadii r{px(topStart), px(topEnd), px(bottomEnd), px(bottomStart)};
  // Start is the right side here, so left and right swap within the top pair and the bottom pair.
  if (dir == LayoutDirection::Rtl) r = {r.topRight, r.topLeft, r.bottomLeft, r.bottomRight};
  return r;
}

Shape RoundedCornerShape(Dp all) { return RoundedCornerShape(all, all, all, all); }

Shape RoundedCornerShape(Dp ts, Dp te, Dp be, Dp bs) {
  Shape s;
  s.kind = Shape::Kind::Rounded;
  s.topStart = {ts.value, false};
  s.topEnd = {te.value, false};
  s.bottomEnd = {be.value, false};
  s.bottomStart = {bs.value, false};
  return s;
}

Shape RoundedCornerShapePercent(float percent) {
  Shape s;
  s.kind = Shape::Kind::Rounded;
  s.topStart = s.topEnd = s.bottomEnd = s.bottomStart = {percent, true};
  return s;
}

namespace {
std::vector<ColorStop> evenStops(const std::vector<Color>& colors) {
  std::vector<ColorStop> stops;
  const std::size_t n = colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Three colours land at 0, 0.5 and 1; a lone colour takes 0, avoiding 0/0.
    stops.push_back({n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1), colors[i]});
  }
  return stops;
}
}  // namespace

Brush Brush::verticalGradient(std::vector<Color> colors) { return verticalGradient(evenStops(colors)); }
Brush Brush::verticalGradient(std::vector<ColorStop> stops) {
  return Brush{Kind::Linear, Color::transparent(), std::move(stops), {0, 0}, {0, 1}};
}
Brush Brush::horizontalGradient(std::vector<Color> colors) { return horizontalGradient(evenStops(colors)); }
Brush Brush::horizontalGradient(std::vector<ColorStop> stops) {
  return Brush{Kind::Linear, Color::transparent(), std::move(stops), {0, 0}, {1, 0}};
}

}  // namespace talvora::ui
