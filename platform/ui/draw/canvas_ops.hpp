#pragma once
// What the canvas's drawing, its recording and its pictures share: the checks of numbers,
// colours and strokes, and the fingerprints of operations. For the canvas's own files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <cairo.h>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/damage.hpp"

namespace talvora::ui::canvas_ops {

inline bool finite(float v) { return std::isfinite(v); }
inline bool finite(const Rect& r) { return finite(r.left) && finite(r.top) && finite(r.right) && finite(r.bottom); }
inline bool finite(Offset o) { return finite(o.x) && finite(o.y); }

// The radii a box of w by h is drawn with: each within half its shorter side, none below
// zero, an unusable one square.
inline CornerRadii fittedRadii(const CornerRadii& in, float w, float h) {
  const float most = std::max(0.0f, std::min(w, h) / 2);
  auto fit = [most](float v) { return finite(v) ? std::clamp(v, 0.0f, most) : 0.0f; };
  return {fit(in.topLeft), fit(in.topRight), fit(in.bottomRight), fit(in.bottomLeft)};
}
inline float clamp01(float v) { return finite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

inline void setColor(cairo_t* cr, Color c, float alpha) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * clamp01(alpha));
}

inline cairo_line_cap_t capOf(Stroke::Cap cap) {
  switch (cap) {
    case Stroke::Cap::Round: return CAIRO_LINE_CAP_ROUND;
    case Stroke::Cap::Square: return CAIRO_LINE_CAP_SQUARE;
    case Stroke::Cap::Butt: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

inline bool applyStroke(cairo_t* cr, const Stroke& s) {
  if (!finite(s.width) || s.width <= 0) return false;
  cairo_set_line_width(cr, s.width);
  cairo_set_line_cap(cr, capOf(s.cap));
  return true;
}

enum class Op : std::uint64_t {
  Fill = 1,
  Stroke,
  Oval,
  StrokeOval,
  Line,
  Path,
  Arc,
  Image,
  Layer,
  Blur,
  Clip,
  ClipOut,
  Save
};

inline DrawHash opHash(Op op) { return DrawHash().add(static_cast<std::uint64_t>(op)); }

// Paints nothing: over what lies beneath, a clear source leaves every byte as it is.
inline bool clearBrush(const Brush& b, float alpha) {
  if (clamp01(alpha) <= 0) return true;
  if (b.kind == Brush::Kind::Solid) return b.color.argb >> 24 == 0;
  return std::all_of(b.stops.begin(), b.stops.end(), [](const ColorStop& s) { return s.color.argb >> 24 == 0; });
}

// Paints every pixel of what it fills fully opaque.
inline bool opaqueBrush(const Brush& b, float alpha) {
  if (clamp01(alpha) < 1) return false;
  if (b.kind == Brush::Kind::Solid) return b.color.argb >> 24 == 0xFF;
  // A gradient from a point to itself is left to Cairo's own rule for it.
  return !b.stops.empty() && (b.start.x != b.end.x || b.start.y != b.end.y) &&
         std::all_of(b.stops.begin(), b.stops.end(), [](const ColorStop& s) { return s.color.argb >> 24 == 0xFF; });
}

inline void addBrush(DrawHash& h, const Brush& b, float alpha) {
  h.add(static_cast<std::uint64_t>(b.kind)).add(std::uint64_t{b.color.argb}).add(b.start.x).add(b.start.y);
  h.add(b.end.x).add(b.end.y).add(alpha);
  for (const ColorStop& stop : b.stops) h.add(stop.offset).add(std::uint64_t{stop.color.argb});
}

inline void addRadii(DrawHash& h, const CornerRadii& r) {
  h.add(r.topLeft).add(r.topRight).add(r.bottomRight).add(r.bottomLeft);
}

inline void addStroke(DrawHash& h, Color color, const Stroke& s) {
  h.add(std::uint64_t{color.argb}).add(s.width).add(static_cast<std::uint64_t>(s.cap));
}

inline Rect outsetBy(const Rect& r, float d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// The largest of three boxes a rounded box holds: the two clear of its corners, whose edges
// are the box's own straight ones, and the one whose corners lie on the arcs at 45 degrees
// (less a margin for the arcs' approximation by lines), which a pill's text fits in.
inline Rect insideRounded(const Rect& r, const CornerRadii& in) {
  const float w = std::max(0.0f, r.width()), h = std::max(0.0f, r.height());
  auto lim = [&](float v) { return finite(v) ? std::clamp(v, 0.0f, std::min(w, h) / 2) : 0.0f; };
  const float tl = lim(in.topLeft), tr = lim(in.topRight), br = lim(in.bottomRight), bl = lim(in.bottomLeft);
  const Rect across{r.left, r.top + std::max(tl, tr), r.right, r.bottom - std::max(bl, br)};
  const Rect down{r.left + std::max(tl, bl), r.top, r.right - std::max(tr, br), r.bottom};
  const float inset = (1 - std::numbers::sqrt2_v<float> / 2) * std::max({tl, tr, br, bl}) + 0.5f;
  const Rect diagonal{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
  auto area = [](const Rect& b) { return b.isEmpty() ? 0.0f : b.width() * b.height(); };
  Rect best = across;
  for (const Rect& b : {down, diagonal})
    if (area(b) > area(best)) best = b;
  return best;
}

inline void setBrushOn(cairo_t* cr, const Brush& brush, const Rect& box, float alpha) {
  if (brush.kind == Brush::Kind::Solid || brush.stops.empty()) {
    setColor(cr, brush.kind == Brush::Kind::Solid ? brush.color : Color::transparent(), alpha);
    return;
  }
  const double x0 = box.left + box.width() * brush.start.x, y0 = box.top + box.height() * brush.start.y;
  const double x1 = box.left + box.width() * brush.end.x, y1 = box.top + box.height() * brush.end.y;
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  for (const auto& s : brush.stops) {
    const float off = clamp01(s.offset);
    cairo_pattern_add_color_stop_rgba(p, off, s.color.red(), s.color.green(), s.color.blue(),
                                      s.color.alpha() * clamp01(alpha));
  }
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

}  // namespace talvora::ui::canvas_ops
