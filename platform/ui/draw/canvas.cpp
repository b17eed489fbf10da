#include "platform/ui/draw/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <cairo.h>

#include "platform/ui/draw/blur.hpp"
#include "platform/ui/draw/composite.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"

namespace talvora::ui {

namespace {

bool finite(float v) { return std::isfinite(v); }
bool finite(const Rect& r) { return finite(r.left) && finite(r.top) && finite(r.right) && finite(r.bottom); }
bool finite(Offset o) { return finite(o.x) && finite(o.y); }
float clamp01(float v) { return finite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

void setColor(cairo_t* cr, Color c, float alpha) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * clamp01(alpha));
}

cairo_line_cap_t capOf(Stroke::Cap cap) {
  switch (cap) {
    case Stroke::Cap::Round: return CAIRO_LINE_CAP_ROUND;
    case Stroke::Cap::Square: return CAIRO_LINE_CAP_SQUARE;
    case Stroke::Cap::Butt: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

bool applyStroke(cairo_t* cr, const Stroke& s) {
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

DrawHash opHash(Op op) { return DrawHash().add(static_cast<std::uint64_t>(op)); }

// Paints nothing: over what lies beneath, a clear source leaves every byte as it is.
bool clearBrush(const Brush& b, float alpha) {
  if (clamp01(alpha) <= 0) return true;
  if (b.kind == Brush::Kind::Solid) return b.color.argb >> 24 == 0;
  return std::all_of(b.stops.begin(), b.stops.end(), [](const ColorStop& s) { return s.color.argb >> 24 == 0; });
}

// Paints every pixel of what it fills fully opaque.
bool opaqueBrush(const Brush& b, float alpha) {
  if (clamp01(alpha) < 1) return false;
  if (b.kind == Brush::Kind::Solid) return b.color.argb >> 24 == 0xFF;
  // A gradient from a point to itself is left to Cairo's own rule for it.
  return !b.stops.empty() && (b.start.x != b.end.x || b.start.y != b.end.y) &&
         std::all_of(b.stops.begin(), b.stops.end(), [](const ColorStop& s) { return s.color.argb >> 24 == 0xFF; });
}

void addBrush(DrawHash& h, const Brush& b, float alpha) {
  h.add(static_cast<std::uint64_t>(b.kind)).add(std::uint64_t{b.color.argb}).add(b.start.x).add(b.start.y);
  h.add(b.end.x).add(b.end.y).add(alpha);
  for (const ColorStop& stop : b.stops) h.add(stop.offset).add(std::uint64_t{stop.color.argb});
}

void addRadii(DrawHash& h, const CornerRadii& r) {
  h.add(r.topLeft).add(r.topRight).add(r.bottomRight).add(r.bottomLeft);
}

void addStroke(DrawHash& h, Color color, const Stroke& s) {
  h.add(std::uint64_t{color.argb}).add(s.width).add(static_cast<std::uint64_t>(s.cap));
}

Rect outsetBy(const Rect& r, float d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// The largest of three boxes a rounded box holds: the two clear of its corners, whose edges
// are the box's own straight ones, and the one whose corners lie on the arcs at 45 degrees
// (less a margin for the arcs' approximation by lines), which a pill's text fits in.
Rect insideRounded(const Rect& r, const CornerRadii& in) {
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

void setBrushOn(cairo_t* cr, const Brush& brush, const Rect& box, float alpha) {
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

}  // namespace

Rect Canvas::toDevice(const Rect& r) const {
  double xs[4] = {r.left, r.right, r.left, r.right}, ys[4] = {r.top, r.top, r.bottom, r.bottom};
  double x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr_, &xs[i], &ys[i]);
    x0 = std::min(x0, xs[i]);
    y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]);
    y1 = std::max(y1, ys[i]);
  }
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

std::uint64_t Canvas::placed(DrawHash hash) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return hash.add(m.xx).add(m.yx).add(m.xy).add(m.yy).add(m.x0).add(m.y0).add(clip_.hash).value();
}

Rect Canvas::deviceBounds(const Rect& bounds, float outset) const {
  // Antialiasing reaches the pixel around an edge.
  const Rect device = outsetBy(toDevice(outsetBy(bounds, finite(outset) ? std::max(0.0f, outset) : 0)), 1);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  const Rect clip =
      toDevice(Rect{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)});
  return device.intersect(clip);
}

Canvas::RecordPlace Canvas::recordPlace() const {
  RecordPlace place;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  place.matrix[0] = m.xx;
  place.matrix[1] = m.yx;
  place.matrix[2] = m.xy;
  place.matrix[3] = m.yy;
  place.matrix[4] = m.x0;
  place.matrix[5] = m.y0;
  cairo_clip_extents(cr_, &place.clipExtents[0], &place.clipExtents[1], &place.clipExtents[2], &place.clipExtents[3]);
  place.clip = clip_.hash;
  place.inside = clip_.inside;
  place.layers = layers_;
  place.images = images_;
  return place;
}

bool Canvas::recorded(DrawHash hash, const Rect& bounds, float outset) {
  if (!record_) return false;
  record_->operation(placed(hash), deviceBounds(bounds, outset));
  return true;
}

bool Canvas::recordedOrHidden(DrawHash hash, const Rect& bounds, const Rect& opaque) {
  if (record_) {
    const Rect device = deviceBounds(bounds, 0);
    // What is drawn into a layer reaches the surface only as the layer is composed.
    if (layers_ == 0) {
      // Only the pixels the fill's own edges reach: a box on the pixel grid touches none
      // around it, so the same box painted opaque over it hides it.
      const Rect touched = pixelsOf(bounds, false);
      record_->paint(placed(hash), device, touched.isEmpty() ? device : touched.intersect(device), opaque);
    } else {
      record_->operation(placed(hash), device);
    }
    return true;
  }
  return painting_ && layers_ == 0 && painting_->hides(placed(hash));
}

Rect Canvas::pixelsOf(const Rect& r, bool whole) const {
  if (!whole) return gridPixels(r, false);
  const Rect inside = gridPixels(r, true).intersect(clip_.inside);
  return inside.isEmpty() ? Rect{} : inside;
}

Rect Canvas::gridPixels(const Rect& r, bool inner) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return {};
  double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  cairo_user_to_device(cr_, &left, &top);
  cairo_user_to_device(cr_, &right, &bottom);
  // Cairo puts edges on a grid of 1/256 pixel.
  auto grid = [](double v) { return static_cast<float>(std::round(v * 256) / 256); };
  if (!inner) return {std::floor(grid(left)), std::floor(grid(top)), std::ceil(grid(right)), std::ceil(grid(bottom))};
  return {std::ceil(grid(left)), std::ceil(grid(top)), std::floor(grid(right)), std::floor(grid(bottom))};
}

void Canvas::setPaintingRecord(const DrawRecord* record) noexcept {
  painting_ = record;
  clip_ = {};
  clipStack_.clear();
}

void Canvas::mixClip(DrawHash hash) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  clip_.hash = hash.add(m.xx).add(m.yx).add(m.xy).add(m.yy).add(m.x0).add(m.y0).add(clip_.hash).value();
}

void Canvas::save() {
  if (tracksClips()) clipStack_.push_back(clip_);
  cairo_save(cr_);
}

void Canvas::restore() {
  if (tracksClips() && !clipStack_.empty()) {
    clip_ = clipStack_.back();
    clipStack_.pop_back();
  }
  cairo_restore(cr_);
}

void Canvas::translate(float dx, float dy) {
  if (finite(dx) && finite(dy)) cairo_translate(cr_, dx, dy);
}

void Canvas::scale(float sx, float sy, Offset pivot) {
  if (!finite(sx) || !finite(sy) || !finite(pivot)) return;
  // A zero scale makes the matrix singular, which Cairo treats as an error state.
  sx = std::abs(sx) < 1e-4f ? 1e-4f : sx;
  sy = std::abs(sy) < 1e-4f ? 1e-4f : sy;
  cairo_translate(cr_, pivot.x, pivot.y);
  cairo_scale(cr_, sx, sy);
  cairo_translate(cr_, -pivot.x, -pivot.y);
}

void Canvas::clipRect(const Rect& r) {
  if (!finite(r)) return;
  if (tracksClips()) {
    mixClip(opHash(Op::Clip).add(r));
    clip_.inside = pixelsOf(r, true);
  }
  cairo_rectangle(cr_, r.left, r.top, std::max(0.0f, r.width()), std::max(0.0f, r.height()));
  cairo_clip(cr_);
}

void Canvas::clipOutRect(const Rect& r) {
  if (!finite(r)) return;
  if (tracksClips()) {
    mixClip(opHash(Op::ClipOut).add(r));
    clip_.inside = {};
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
  cairo_rectangle(cr_, r.left, r.top, std::max(0.0f, r.width()), std::max(0.0f, r.height()));
  cairo_clip(cr_);
  cairo_set_fill_rule(cr_, rule);
}

void Canvas::clipShape(const Rect& r, const CornerRadii& radii, bool ellipse) {
  if (!finite(r)) return;
  if (tracksClips()) {
    DrawHash h = opHash(Op::Clip).add(r).add(std::uint64_t{ellipse});
    addRadii(h, radii);
    mixClip(h);
    // An ellipse leaves no pixel known to be whole here; round corners only their corners.
    clip_.inside = ellipse ? Rect{} : pixelsOf(radii.isZero() ? r : insideRounded(r, radii), true);
  }
  if (record_) {
    // The bounds are all a recording needs of a clip: its shape is in the fingerprint.
    cairo_rectangle(cr_, r.left, r.top, std::max(0.0f, r.width()), std::max(0.0f, r.height()));
    cairo_clip(cr_);
    return;
  }
  if (ellipse) {
    cairo_save(cr_);
    cairo_translate(cr_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    cairo_scale(cr_, std::max(1e-3f, r.width() / 2), std::max(1e-3f, r.height() / 2));
    cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr_);
  } else {
    // Where no corner reaches into the clip, the square box clips the same pixels.
    shapePath(r, cornersOutsideClip(r, radii) ? CornerRadii{} : radii);
  }
  cairo_clip(cr_);
}

void Canvas::shapePath(const Rect& r, const CornerRadii& in) {
  const float w = std::max(0.0f, r.width()), h = std::max(0.0f, r.height());
  if (in.isZero()) {
    cairo_rectangle(cr_, r.left, r.top, w, h);
    return;
  }
  auto lim = [&](float v) { return finite(v) ? std::clamp(v, 0.0f, std::min(w, h) / 2) : 0.0f; };
  const float tl = lim(in.topLeft), tr = lim(in.topRight), br = lim(in.bottomRight), bl = lim(in.bottomLeft);
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, r.left + w - tr, r.top + tr, tr, -pi / 2, 0);
  cairo_arc(cr_, r.left + w - br, r.top + h - br, br, 0, pi / 2);
  cairo_arc(cr_, r.left + bl, r.top + h - bl, bl, pi / 2, pi);
  cairo_arc(cr_, r.left + tl, r.top + tl, tl, pi, 3 * pi / 2);
  cairo_close_path(cr_);
}

void Canvas::setBrush(const Brush& brush, const Rect& box, float alpha) { setBrushOn(cr_, brush, box, alpha); }

void Canvas::drawRect(const Rect& r, const Brush& brush, float alpha) { drawRoundRect(r, {}, brush, alpha); }

void Canvas::drawRoundRect(const Rect& r, const CornerRadii& radii, const Brush& brush, float alpha) {
  if (!finite(r) || r.isEmpty()) return;
  if (record_ || painting_) {
    DrawHash h = opHash(Op::Fill).add(r);
    addRadii(h, radii);
    addBrush(h, brush, alpha);
    const bool opaque = record_ && radii.isZero() && opaqueBrush(brush, alpha);
    if (recordedOrHidden(h, r, opaque ? pixelsOf(r, true) : Rect{})) return;
  }
  if (clearBrush(brush, alpha)) return;
  // Only square corners: rounded edges antialias a gradient and a picture differently.
  if (images_ && brush.kind == Brush::Kind::Linear && !brush.stops.empty() && radii.isZero() &&
      drawCachedGradient(r, brush, alpha))
    return;
  setBrush(brush, r, alpha);
  // Where no corner reaches into the clip, the rounded box paints there what its square box
  // paints, and its outline costs nothing to work out.
  shapePath(r, brush.kind == Brush::Kind::Solid && cornersOutsideClip(r, radii) ? CornerRadii{} : radii);
  cairo_fill(cr_);
}

bool Canvas::cornersOutsideClip(const Rect& r, const CornerRadii& radii) const {
  if (radii.isZero()) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Only a box on the pixel grid with round corners: its square edges then cover whole
  // pixels either way.
  if (m.xx != m.yy) return false;
  const Rect device = gridPixels(r, false);
  if (device.isEmpty() || device != gridPixels(r, true)) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  const Rect clip =
      toDevice(Rect{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)})
          .intersect(device);
  if (clip.isEmpty()) return false;
  const float w = r.width(), h = r.height();
  auto lim = [&](float v) { return finite(v) ? std::clamp(v, 0.0f, std::min(w, h) / 2) : 0.0f; };
  const double scale = m.xx;
  // The part of each corner's square inside the clip must lie wholly inside its arc, with
  // room for the arc's flattening: those pixels are covered whole by either outline.
  auto inside = [&](float radius, bool right, bool bottom) {
    if (radius <= 0) return true;
    const double rd = radius * scale;
    const double cx = right ? device.right - rd : device.left + rd, cy = bottom ? device.bottom - rd : device.top + rd;
    const double dx = right ? clip.right - cx : cx - clip.left, dy = bottom ? clip.bottom - cy : cy - clip.top;
    if (dx <= 0 || dy <= 0) return true;
    return dx * dx + dy * dy <= (rd - 0.5) * (rd - 0.5);
  };
  return inside(lim(radii.topLeft), false, false) && inside(lim(radii.topRight), true, false) &&
         inside(lim(radii.bottomRight), true, true) && inside(lim(radii.bottomLeft), false, true);
}

bool Canvas::drawCachedGradient(const Rect& r, const Brush& brush, float alpha) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
  double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  cairo_user_to_device(cr_, &left, &top);
  cairo_user_to_device(cr_, &right, &bottom);
  // The picture starts on the pixel grid where the box starts, so it is copied, not
  // resampled, and holds what the gradient paints at each of those pixels.
  const double x = std::floor(left), y = std::floor(top);
  const double width = std::ceil(right) - x, height = std::ceil(bottom) - y;
  if (!(width >= 1 && height >= 1 && width <= 1 << 15 && height <= 1 << 15)) return false;
  // The same box and brush at the same place on the pixel grid paint the same pixels.
  DrawHash key = opHash(Op::Fill);
  addBrush(key, brush, alpha);
  key.add(left - x).add(top - y).add(right - x).add(bottom - y).add(m.xx).add(m.yy);
  // The first time in place: a gradient painted once costs less than a picture of it.
  if (!images_->seenBefore(key.value())) return false;
  cairo_surface_t* picture =
      images_->rendered(key.value(), static_cast<int>(width), static_cast<int>(height), [&](cairo_t* cr) {
        cairo_matrix_t shifted = m;
        shifted.x0 -= x;
        shifted.y0 -= y;
        cairo_set_matrix(cr, &shifted);
        setBrushOn(cr, brush, r, alpha);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
      });
  if (!picture) return false;
  cairo_save(cr_);
  if (paintOnGrid(picture, static_cast<int>(x), static_cast<int>(y), r)) {
    cairo_restore(cr_);
    return true;
  }
  cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, picture, x, y);
  cairo_fill(cr_);
  cairo_restore(cr_);
  return true;
}

bool Canvas::paintOnGrid(cairo_surface_t* picture, int x, int y, const Rect& box) {
  const Rect device = gridPixels(box, false);
  if (device.isEmpty() || device != gridPixels(box, true)) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  if (paintOver(cr_, picture, x, y, device)) return true;
  cairo_set_matrix(cr_, &m);
  return false;
}

void Canvas::strokeRoundRect(const Rect& r, const CornerRadii& radii, Color color, Stroke stroke) {
  if (!finite(r) || !applyStroke(cr_, stroke)) return;
  if (record_) {
    DrawHash h = opHash(Op::Stroke).add(r);
    addRadii(h, radii);
    addStroke(h, color, stroke);
    recorded(h, r, stroke.width / 2);
    return;
  }
  setColor(cr_, color, 1);
  shapePath(r, radii);
  cairo_stroke(cr_);
}

void Canvas::drawOval(const Rect& r, const Brush& brush, float alpha) {
  if (!finite(r) || r.isEmpty()) return;
  if (record_) {
    DrawHash h = opHash(Op::Oval).add(r);
    addBrush(h, brush, alpha);
    recorded(h, r);
    return;
  }
  if (clearBrush(brush, alpha)) return;
  setBrush(brush, r, alpha);
  cairo_save(cr_);
  cairo_translate(cr_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr_);
  cairo_fill(cr_);
}

void Canvas::strokeOval(const Rect& r, Color color, Stroke stroke) {
  if (!finite(r) || r.isEmpty() || !applyStroke(cr_, stroke)) return;
  if (record_) {
    DrawHash h = opHash(Op::StrokeOval).add(r);
    addStroke(h, color, stroke);
    recorded(h, r, stroke.width / 2);
    return;
  }
  setColor(cr_, color, 1);
  cairo_save(cr_);
  cairo_translate(cr_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr_);
  cairo_stroke(cr_);
}

void Canvas::drawLine(Offset from, Offset to, Color color, Stroke stroke) {
  if (!finite(from) || !finite(to) || !applyStroke(cr_, stroke)) return;
  if (record_) {
    DrawHash h = opHash(Op::Line).add(from.x).add(from.y).add(to.x).add(to.y);
    addStroke(h, color, stroke);
    // Caps reach past the ends.
    recorded(h, {std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y)},
             stroke.width);
    return;
  }
  setColor(cr_, color, 1);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  cairo_stroke(cr_);
}

void Canvas::drawPath(const Path& path, const Brush& brush, float alpha) {
  if (path.points.size() < 3) return;
  Rect bounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
  for (const auto& p : path.points) {
    if (!finite(p)) return;
    bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
              std::max(bounds.bottom, p.y)};
  }
  if (record_) {
    DrawHash h = opHash(Op::Path);
    for (const auto& p : path.points) h.add(p.x).add(p.y);
    addBrush(h, brush, alpha);
    recorded(h, bounds);
    return;
  }
  if (clearBrush(brush, alpha)) return;
  setBrush(brush, bounds, alpha);
  cairo_move_to(cr_, path.points[0].x, path.points[0].y);
  for (std::size_t i = 1; i < path.points.size(); ++i) cairo_line_to(cr_, path.points[i].x, path.points[i].y);
  cairo_close_path(cr_);
  cairo_fill(cr_);
}

void Canvas::drawArc(const Rect& r, float startDegrees, float sweepDegrees, Color color, Stroke stroke) {
  if (!finite(r) || r.isEmpty() || !finite(startDegrees) || !finite(sweepDegrees) || !applyStroke(cr_, stroke)) return;
  if (record_) {
    DrawHash h = opHash(Op::Arc).add(r).add(startDegrees).add(sweepDegrees);
    addStroke(h, color, stroke);
    recorded(h, r, stroke.width);
    return;
  }
  setColor(cr_, color, 1);
  const double a0 = startDegrees * std::numbers::pi / 180, a1 = (startDegrees + sweepDegrees) * std::numbers::pi / 180;
  cairo_save(cr_);
  cairo_translate(cr_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_new_path(cr_);
  if (sweepDegrees >= 0)
    cairo_arc(cr_, 0, 0, 1, a0, a1);
  else
    cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
  cairo_restore(cr_);
  cairo_stroke(cr_);
}

Rect fitContent(Size content, const Rect& box, ContentScale scale, Alignment alignment, LayoutDirection dir) {
  const float bw = box.width(), bh = box.height();
  if (content.width <= 0 || content.height <= 0) return box;
  float sx = 1, sy = 1;
  const float fx = bw / content.width, fy = bh / content.height;
  switch (scale) {
    case ContentScale::Fit: sx = sy = std::min(fx, fy); break;
    case ContentScale::Crop: sx = sy = std::max(fx, fy); break;
    case ContentScale::FillBounds:
      sx = fx;
      sy = fy;
      break;
    case ContentScale::FillWidth: sx = sy = fx; break;
    case ContentScale::FillHeight: sx = sy = fy; break;
    case ContentScale::Inside: sx = sy = std::min(1.0f, std::min(fx, fy)); break;
    case ContentScale::None: break;
  }
  const Size drawn{content.width * sx, content.height * sy};
  // No rounding here: the image is placed exactly, unlike layout positions.
  const float h = dir == LayoutDirection::Rtl ? -alignment.horizontal : alignment.horizontal;
  const float x = (bw - drawn.width) / 2 * (1 + h), y = (bh - drawn.height) / 2 * (1 + alignment.vertical);
  return Rect::fromOffsetSize({box.left + x, box.top + y}, drawn);
}

namespace {

// Where a picture drawn from the image cache lands under cr's transform: the device size it
// is scaled to and the part of it inside its box. None when the transform turns, mirrors or
// is out of range.
std::optional<std::pair<Size, ScaledPart>> cachedPlace(cairo_t* cr, const Rect& dst, const Rect& target, bool covers) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Only scales and moves keep a picture axis-aligned at one device size.
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return std::nullopt;
  const double width = std::round(target.width() * m.xx), height = std::round(target.height() * m.yy);
  if (!(width >= 1 && height >= 1 && width <= 1 << 15 && height <= 1 << 15)) return std::nullopt;
  // The part inside the box, measured from the picture's corner so it stays the same while
  // the picture moves (a scrolling list), with a pixel to spare for the rounding below. A
  // picture that covers the box has its edge pixels repeated past its edge for that pixel.
  const double pad = covers ? 1 : 0;
  auto span = [pad](double from, double to, double limit, int& lo, int& hi) {
    lo = static_cast<int>(std::clamp(std::floor(from) - 1, -pad, limit + pad));
    hi = static_cast<int>(std::clamp(std::ceil(to) + 1, -pad, limit + pad));
  };
  ScaledPart part;
  span((dst.left - target.left) * m.xx, (dst.right - target.left) * m.xx, width, part.left, part.right);
  span((dst.top - target.top) * m.yy, (dst.bottom - target.top) * m.yy, height, part.top, part.bottom);
  return std::pair{Size{static_cast<float>(width), static_cast<float>(height)}, part};
}

// What the cache shows of a picture at this size: -1 for the picture itself; while it is
// still being scaled the width of the copy of another size shown in its stead, or 0 for none.
int shownWhileScaling(ScaledImageCache& images, const ImageBitmap& image, int width, int height, const ScaledPart& part,
                      float alpha) {
  bool pending = false;
  images.get(image, width, height, part, CAIRO_FILTER_GOOD, alpha, &pending);
  if (!pending) return -1;
  int w = 0, h = 0;
  ScaledPart other;
  return images.otherSize(image, w, h, other) ? w : 0;
}

// What a picture still being scaled shows: its copy of another size, or nothing (the
// placeholder, as for a picture still loading).
void drawStandIn(cairo_t* cr, ScaledImageCache& images, const ImageBitmap& image, const Rect& dst, const Rect& target,
                 bool covers, float alpha) {
  int width = 0, height = 0;
  ScaledPart part;
  cairo_surface_t* other = images.otherSize(image, width, height, part);
  if (!other) return;
  double x = target.left, y = target.top, w = target.width(), h = target.height();
  cairo_user_to_device(cr, &x, &y);
  cairo_user_to_device_distance(cr, &w, &h);
  const double sx = w / width, sy = h / height;
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, dst.width(), dst.height());
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, x + part.left * sx, y + part.top * sy);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, other, 0, 0);
  // Near its size already: a plain bilinear draw, no resample of the whole picture.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  if (covers) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

void Canvas::drawImage(const ImageBitmap& image, const Rect& dst, ContentScale scale, Alignment alignment, float alpha,
                       LayoutDirection dir) {
  if (image.empty() || !finite(dst) || dst.isEmpty() || !finite(alignment.horizontal) || !finite(alignment.vertical))
    return;
  const Rect target =
      fitContent({static_cast<float>(image.width()), static_cast<float>(image.height())}, dst, scale, alignment, dir);
  if (!finite(target) || target.isEmpty()) return;
  // Padding the edges keeps them crisp when the picture covers the box; a fitted picture
  // must leave the rest of the box empty.
  const bool covers =
      target.left <= dst.left && target.top <= dst.top && target.right >= dst.right && target.bottom >= dst.bottom;
  if (record_ || painting_) {
    DrawHash h = opHash(Op::Image).add(image.id()).add(dst).add(target).add(alpha);
    // A picture still being scaled shows in its stead the copy of another size, or nothing:
    // its arrival changes what the box shows.
    int stand = -1;
    if (images_ && clamp01(alpha) > 0) {
      if (const auto place = cachedPlace(cr_, dst, target, covers)) {
        const int width = static_cast<int>(place->first.width), height = static_cast<int>(place->first.height);
        stand = shownWhileScaling(*images_, image, width, height, place->second, clamp01(alpha));
        if (record_) {
          const ScaledPart& part = place->second;
          record_->probe(
              {image, images_, width, height, part.left, part.top, part.right, part.bottom, clamp01(alpha), stand});
        }
      }
    }
    h.add(static_cast<std::uint64_t>(stand + 1));
    // A picture that covers its box has its edge pixels repeated to the box's edges.
    const bool opaque = record_ && stand < 0 && covers && clamp01(alpha) >= 1 && image.opaque();
    if (recordedOrHidden(h, dst, opaque ? pixelsOf(dst, true) : Rect{})) return;
  }
  if (images_ && drawCachedImage(image, dst, target, covers, alpha)) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, dst.left, dst.top, dst.width(), dst.height());
  cairo_clip(cr_);
  cairo_translate(cr_, target.left, target.top);
  cairo_scale(cr_, target.width() / image.width(), target.height() / image.height());
  cairo_set_source_surface(cr_, image.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  if (covers) cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr_, clamp01(alpha));
  cairo_restore(cr_);
}

bool Canvas::picturesAsRecorded(const DrawMemo& memo) const {
  for (const PictureProbe& p : memo.probes()) {
    if (p.cache != images_ || !images_) return false;
    const ScaledPart part{p.left, p.top, p.right, p.bottom};
    if (shownWhileScaling(*images_, p.image, p.width, p.height, part, p.alpha) != p.shown) return false;
  }
  return true;
}

bool Canvas::drawCachedImage(const ImageBitmap& image, const Rect& dst, const Rect& target, bool covers, float alpha) {
  const auto place = cachedPlace(cr_, dst, target, covers);
  if (!place) return false;
  // A faded picture comes faded from the cache: one copy instead of a copy and a fade.
  const float a = clamp01(alpha);
  if (a <= 0) return true;
  bool pending = false;
  const ScaledPart part = place->second;
  cairo_surface_t* scaled = images_->get(image, static_cast<int>(place->first.width),
                                         static_cast<int>(place->first.height), part, CAIRO_FILTER_GOOD, a, &pending);
  if (pending) {
    drawStandIn(cr_, *images_, image, dst, target, covers, a);
    return true;
  }
  if (!scaled) return false;
  // Whole device pixels: the scaled picture is copied, not resampled again.
  double x = target.left, y = target.top;
  cairo_user_to_device(cr_, &x, &y);
  x = std::round(x) + part.left;
  y = std::round(y) + part.top;
  cairo_save(cr_);
  if (std::abs(x) < 1 << 30 && std::abs(y) < 1 << 30 &&
      paintOnGrid(scaled, static_cast<int>(x), static_cast<int>(y), dst)) {
    cairo_restore(cr_);
    return true;
  }
  cairo_rectangle(cr_, dst.left, dst.top, dst.width(), dst.height());
  cairo_clip(cr_);
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, scaled, x, y);
  cairo_paint(cr_);
  cairo_restore(cr_);
  return true;
}

void Canvas::pushLayer() {
  ++layers_;
  if (record_) {
    // What is drawn into a layer is composed differently from the same drawing outside one.
    save();
    mixClip(opHash(Op::Layer));
    record_->beginLayer();
    return;
  }
  if (tracksClips()) {
    clipStack_.push_back(clip_);
    mixClip(opHash(Op::Layer));
  }
  cairo_push_group(cr_);
}

void Canvas::endLayer() {
  layers_ = std::max(0, layers_ - 1);
  if (!record_ && tracksClips() && !clipStack_.empty()) {
    clip_ = clipStack_.back();
    clipStack_.pop_back();
  }
}

void Canvas::popLayer(float alpha) {
  endLayer();
  if (record_) {
    const Rect inside = record_->endLayer().bounds;
    restore();
    record_->operation(opHash(Op::Layer).add(clamp01(alpha)).add(clip_.hash).value(), inside);
    return;
  }
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, clamp01(alpha));
}

Canvas::DeviceBlur Canvas::deviceBlur(float radius, const Rect& clip) const {
  double ux = 1, uy = 0;
  cairo_user_to_device_distance(cr_, &ux, &uy);
  const double deviceRadius = finite(radius) ? std::max(0.0f, radius) * std::hypot(ux, uy) : 0;
  return {BlurBox(toDevice(clip)), static_cast<float>(deviceRadius)};
}

namespace {

// What a blur's picture is kept under: what its layer holds, where and how wide.
std::optional<std::uint64_t> blurKey(const DrawRecord& record, const Rect& whole, float radius) {
  const std::optional<std::uint64_t> content = record.blurContent(whole, radius);
  if (!content) return std::nullopt;
  return opHash(Op::Blur).add(*content).add(radius).add(whole).value();
}

}  // namespace

std::optional<std::uint64_t> Canvas::keptBlurKey(const DeviceBlur& blur) const {
  if (!painting_ || !images_) return std::nullopt;
  const BlurBox& b = blur.box;
  const Rect whole{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.x + b.width),
                   static_cast<float>(b.y + b.height)};
  return blurKey(*painting_, whole, blur.radius);
}

bool Canvas::blursKept(const DrawRecord& record, const DamageRegion& damage, ScaledImageCache& images) {
  for (const DrawRecord::BlurLayer& b : record.blurs()) {
    if (!damage.intersects(b.box)) continue;
    const std::optional<std::uint64_t> key = blurKey(record, b.box, b.radius);
    if (!key || !images.holdsPicture(*key)) return false;
  }
  return true;
}

bool Canvas::drawKeptBlur(float radius, const Rect& clip) {
  if (record_ || !painting_ || !images_ || !finite(clip) || clip.isEmpty()) return false;
  const DeviceBlur blur = deviceBlur(radius, clip);
  if (!blur.box.valid()) return false;
  const std::optional<std::uint64_t> key = keptBlurKey(blur);
  cairo_surface_t* kept = key ? images_->keptPicture(*key) : nullptr;
  if (!kept) return false;
  paintBlurred(cr_, kept, blur.box);
  return true;
}

void Canvas::popLayerBlurred(float radius, const Rect& clip) {
  endLayer();
  if (record_) {
    const DrawRecord::Layer inside = record_->endLayer();
    restore();
    if (!finite(clip) || clip.isEmpty()) return;
    const DeviceBlur blur = deviceBlur(radius, clip);
    const BlurBox& b = blur.box;
    const Rect whole{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.x + b.width),
                     static_cast<float>(b.y + b.height)};
    record_->addIndivisible(whole);
    record_->addBlur(whole, blur.radius, inside.content);
    recorded(opHash(Op::Blur).add(radius).add(clip), clip);
    return;
  }
  cairo_pattern_t* pattern = cairo_pop_group(cr_);
  cairo_surface_t* group = nullptr;
  if (cairo_pattern_get_surface(pattern, &group) != CAIRO_STATUS_SUCCESS || !finite(clip) || clip.isEmpty()) {
    cairo_pattern_destroy(pattern);
    return;
  }
  // Work in device pixels: the group surface is in device space.
  const DeviceBlur blur = deviceBlur(radius, clip);
  cairo_surface_t* blurred = blurGroup(group, blur.box, blur.radius);
  cairo_pattern_destroy(pattern);
  if (!blurred) return;
  paintBlurred(cr_, blurred, blur.box);
  // Kept for the frames after, as long as what the layer holds stays the same.
  if (const std::optional<std::uint64_t> key = keptBlurKey(blur))
    images_->keepPicture(*key, blurred);
  else
    cairo_surface_destroy(blurred);
}

}  // namespace talvora::ui
