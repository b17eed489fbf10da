/*
 * Draws shapes, clips and layers through Cairo, or hands them to a recording when record_ is set.
 * Drawing calls generally reject non-finite geometry first, then branch to the recorder, then set
 * a source and fill or stroke a path. Alongside Cairo's own state, clip_ keeps a fingerprint of
 * the transforms and clips in force and the device pixels known to lie wholly inside them;
 * clipStack_ saves it in step with save() and the layers. Blurred layers can be kept in images_
 * under a key of their recorded content and painted again by drawKeptBlur().
 */
#include "platform/ui/draw/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <cairo.h>

#include "platform/ui/draw/blur.hpp"
#include "platform/ui/draw/canvas_ops.hpp"
#include "platform/ui/draw/composite.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"

namespace talvora::ui {

using namespace canvas_ops;

// Maps all four corners, since under a rotation or a flip two opposite corners no longer bound the
// result.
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

// Without whole, the pixels r touches; with it, only those r covers fully and that also lie in
// clip_.inside.
Rect Canvas::pixelsOf(const Rect& r, bool whole) const {
  if (!whole) return gridPixels(r, false);
  const Rect inside = gridPixels(r, true).intersect(clip_.inside);
  return inside.isEmpty() ? Rect{} : inside;
}

Rect Canvas::gridPixels(const Rect& r, bool inner) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Under a rotation, skew, flip or zero scale a box has no simple pixel rectangle, so the answer
  // is empty, meaning no pixel is known to be covered.
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return {};
  double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  cairo_user_to_device(cr_, &left, &top);
  cairo_user_to_device(cr_, &right, &bottom);
  // Cairo puts edges on a grid of 1/256 pixel.
  auto grid = [](double v) { return static_cast<float>(std::round(v * 256) / 256); };
  // Edges at 10.3 and 20.6 round out to 10 and 21, or in to 11 and 20. Snapping to the grid first
  // keeps float noise such as 10.0001 from costing or adding a whole pixel.
  if (!inner) return {std::floor(grid(left)), std::floor(grid(top)), std::ceil(grid(right)), std::ceil(grid(bottom))};
  return {std::ceil(grid(left)), std::ceil(grid(top)), std::floor(grid(right)), std::floor(grid(bottom))};
}

// Clip tracking starts afresh with each record, so a state saved under the previous one cannot be
// restored into this one.
void Canvas::setPaintingRecord(const DrawRecord* record) noexcept {
  painting_ = record;
  clip_ = {};
  clipStack_.clear();
}

void Canvas::mixClip(DrawHash hash) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // The matrix goes in because the same rectangle clips different pixels under another transform,
  // and the old hash because clips nest: the result stands for the whole chain.
  clip_.hash = hash.add(m.xx).add(m.yx).add(m.xy).add(m.yy).add(m.x0).add(m.y0).add(clip_.hash).value();
}

void Canvas::save() {
  if (tracksClips()) clipStack_.push_back(clip_);
  cairo_save(cr_);
}

void Canvas::restore() {
  // The empty check tolerates a restore with no tracked save, as when the record was set in
  // between.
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
  // Moving the pivot to the origin and back keeps it fixed: with pivot 10 and scale 2, x = 10
  // stays at 10 and x = 15 lands on 20.
  cairo_translate(cr_, pivot.x, pivot.y);
  cairo_scale(cr_, sx, sy);
  cairo_translate(cr_, -pivot.x, -pivot.y);
}

void Canvas::clipRect(const Rect& r) {
  if (!finite(r)) return;
  if (tracksClips()) {
    mixClip(opHash(Op::Clip).add(r));
    // pixelsOf() intersects with the previous clip_.inside, so nested clips can only shrink the
    // known region.
    clip_.inside = pixelsOf(r, true);
  }
  cairo_rectangle(cr_, r.left, r.top, std::max(0.0f, r.width()), std::max(0.0f, r.height()));
  cairo_clip(cr_);
}

void Canvas::clipOutRect(const Rect& r) {
  if (!finite(r)) return;
  if (tracksClips()) {
    mixClip(opHash(Op::ClipOut).add(r));
    // What remains around a hole is not one rectangle, so no pixel is claimed as known. That is
    // the cautious answer.
    clip_.inside = {};
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
  // Under the even-odd rule a point inside both rectangles is crossed twice and counts as outside.
  // The current clip's extents plus r therefore leave everything but r.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
  cairo_rectangle(cr_, r.left, r.top, std::max(0.0f, r.width()), std::max(0.0f, r.height()));
  cairo_clip(cr_);
  // The fill rule outlives the path, so later fills would inherit even-odd if it were not put
  // back.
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
    // Restoring brings back the matrix but not the path, which Cairo keeps outside the saved
    // state. The lower bound on the scale keeps a flat ellipse from making the matrix singular.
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
  const CornerRadii fit = fittedRadii(in, w, h);
  const float tl = fit.topLeft, tr = fit.topRight, br = fit.bottomRight, bl = fit.bottomLeft;
  const double pi = std::numbers::pi;
  // Starts without a current point, so no line joins an earlier path to the first arc. After that
  // cairo_arc itself draws the straight sides, linking each arc to the one before, from the top
  // right corner clockwise.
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
  // A true result means the fill has been dealt with and nothing is left to paint here.
  if ((record_ || painting_) && fillRecordedOrHidden(r, radii, brush, alpha)) return;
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

// Tells whether a rounded box may be swapped for its square one because the clip hides the
// difference. False is the cautious answer and merely costs the rounded outline; it is also given
// for zero radii, where there is nothing to swap.
bool Canvas::cornersOutsideClip(const Rect& r, const CornerRadii& radii) const {
  if (radii.isZero()) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Only a box on the pixel grid with round corners: its square edges then cover whole
  // pixels either way.
  if (m.xx != m.yy) return false;
  const Rect device = gridPixels(r, false);
  // Rounding out and rounding in agree only when the edges fall on pixel boundaries.
  if (device.isEmpty() || device != gridPixels(r, true)) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  // Cairo reports the clip in user space, so it is taken back to device pixels before being
  // compared with the box.
  const Rect clip =
      toDevice(Rect{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)})
          .intersect(device);
  if (clip.isEmpty()) return false;
  const CornerRadii fit = fittedRadii(radii, r.width(), r.height());
  const double scale = m.xx;
  // The part of each corner's square inside the clip must lie wholly inside its arc, with
  // room for the arc's flattening: those pixels are covered whole by either outline.
  auto inside = [&](float radius, bool right, bool bottom) {
    if (radius <= 0) return true;
    const double rd = radius * scale;
    const double cx = right ? device.right - rd : device.left + rd, cy = bottom ? device.bottom - rd : device.top + rd;
    // dx and dy run from the arc's centre to the clip's edge on the corner's side. If either is
    // not positive, the clip does not reach into that corner's square.
    const double dx = right ? clip.right - cx : cx - clip.left, dy = bottom ? clip.bottom - cy : cy - clip.top;
    if (dx <= 0 || dy <= 0) return true;
    // The clip's outermost point must lie within the arc less half a pixel. For a radius of 10,
    // reaching 6 by 6 gives 72 against 90.25 and passes; 7 by 7 gives 98 and fails.
    return dx * dx + dy * dy <= (rd - 0.5) * (rd - 0.5);
  };
  return inside(fit.topLeft, false, false) && inside(fit.topRight, true, false) &&
         inside(fit.bottomRight, true, true) && inside(fit.bottomLeft, false, true);
}

void Canvas::strokeRoundRect(const Rect& r, const CornerRadii& radii, Color color, Stroke stroke) {
  // A stroke that applyStroke() refuses is neither drawn nor recorded.
  if (!finite(r) || !applyStroke(cr_, stroke)) return;
  if (record_) return recordStrokeRoundRect(r, radii, color, stroke);
  setColor(cr_, color, 1);
  shapePath(r, radii);
  cairo_stroke(cr_);
}

void Canvas::drawOval(const Rect& r, const Brush& brush, float alpha) {
  if (!finite(r) || r.isEmpty()) return;
  if (record_) return recordOval(r, brush, alpha);
  if (clearBrush(brush, alpha)) return;
  // Set before the matrix is scaled, as Cairo ties a source to the user space in force at that
  // moment; set later, a gradient would be stretched along with the unit circle.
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
  if (record_) return recordStrokeOval(r, color, stroke);
  setColor(cr_, color, 1);
  cairo_save(cr_);
  cairo_translate(cr_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  // The matrix is restored before stroking because Cairo applies the line width in the user space
  // of the stroke call. Otherwise a wide, flat oval would get an uneven outline.
  cairo_restore(cr_);
  cairo_stroke(cr_);
}

void Canvas::drawLine(Offset from, Offset to, Color color, Stroke stroke) {
  if (!finite(from) || !finite(to) || !applyStroke(cr_, stroke)) return;
  if (record_) return recordLine(from, to, color, stroke);
  setColor(cr_, color, 1);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  cairo_stroke(cr_);
}

void Canvas::drawPath(const Path& path, const Brush& brush, float alpha) {
  // Fewer than three points enclose no area. Further down, a single non-finite point drops the
  // whole path rather than drawing part of it.
  if (path.points.size() < 3) return;
  Rect bounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
  for (const auto& p : path.points) {
    if (!finite(p)) return;
    bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
              std::max(bounds.bottom, p.y)};
  }
  if (record_) return recordPath(path, bounds, brush, alpha);
  if (clearBrush(brush, alpha)) return;
  // The bounds gathered above serve as the brush's box, in the place a rectangle's own box takes
  // in the other fills.
  setBrush(brush, bounds, alpha);
  cairo_move_to(cr_, path.points[0].x, path.points[0].y);
  for (std::size_t i = 1; i < path.points.size(); ++i) cairo_line_to(cr_, path.points[i].x, path.points[i].y);
  cairo_close_path(cr_);
  cairo_fill(cr_);
}

void Canvas::drawArc(const Rect& r, float startDegrees, float sweepDegrees, Color color, Stroke stroke) {
  if (!finite(r) || r.isEmpty() || !finite(startDegrees) || !finite(sweepDegrees) || !applyStroke(cr_, stroke)) return;
  if (record_) return recordArc(r, startDegrees, sweepDegrees, color, stroke);
  setColor(cr_, color, 1);
  // Angles start at the right and grow clockwise while y points down: a start of 270 with a sweep
  // of 90 runs from the top to the right.
  const double a0 = startDegrees * std::numbers::pi / 180, a1 = (startDegrees + sweepDegrees) * std::numbers::pi / 180;
  cairo_save(cr_);
  cairo_translate(cr_, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_new_path(cr_);
  // cairo_arc raises an end angle below the start by full turns. A start of 90 with a sweep of -90
  // would thus be drawn as 270 degrees the other way round, so negative sweeps need the other
  // call.
  if (sweepDegrees >= 0)
    cairo_arc(cr_, 0, 0, 1, a0, a1);
  else
    cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
  cairo_restore(cr_);
  cairo_stroke(cr_);
}

void Canvas::pushLayer() {
  ++layers_;
  if (record_) return recordLayerStart();
  if (tracksClips()) {
    // cairo_push_group saves Cairo's state, so the tracked clip is saved with it and endLayer()
    // takes it back. Mixing in the layer makes fingerprints inside it differ from those outside.
    clipStack_.push_back(clip_);
    mixClip(opHash(Op::Layer));
  }
  cairo_push_group(cr_);
}

void Canvas::endLayer() {
  // Counted for recordings as well; the floor at zero absorbs a pop without a push.
  layers_ = std::max(0, layers_ - 1);
  if (!record_ && tracksClips() && !clipStack_.empty()) {
    clip_ = clipStack_.back();
    clipStack_.pop_back();
  }
}

void Canvas::popLayer(float alpha) {
  endLayer();
  if (record_) return recordLayerEnd(alpha);
  // Popping restores the state from before the push, so the layer is painted under the outer clip
  // and matrix, as endLayer() has already assumed for clip_.
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, clamp01(alpha));
}

// The radius is scaled by the device length of a unit step along x: at a scale of 2, a radius of 8
// becomes 16. A negative or non-finite radius counts as 0.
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
  // Without a record there is no content to derive a key from, and without images_ nowhere to keep
  // the picture.
  if (!painting_ || !images_) return std::nullopt;
  const BlurBox& b = blur.box;
  const Rect whole{static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.x + b.width),
                   static_cast<float>(b.y + b.height)};
  return blurKey(*painting_, whole, blur.radius);
}

bool Canvas::blursKept(const DrawRecord& record, const DamageRegion& damage, ScaledImageCache& images) {
  for (const DrawRecord::BlurLayer& b : record.blurs()) {
    // A blur that the damage does not touch need not have a kept picture. The first touched one
    // without a key or a picture settles the answer as false.
    if (!damage.intersects(b.box)) continue;
    const std::optional<std::uint64_t> key = blurKey(record, b.box, b.radius);
    if (!key || !images.holdsPicture(*key)) return false;
  }
  return true;
}

// False means nothing was painted. The key comes from the same deviceBlur() and keptBlurKey()
// steps as in popLayerBlurred(), so a picture kept there is found here while content, box and
// radius stay the same.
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
  if (record_) return recordBlurredLayerEnd(radius, clip);
  cairo_pattern_t* pattern = cairo_pop_group(cr_);
  cairo_surface_t* group = nullptr;
  // The group is already popped at this point, so leaving early drops the layer's content but
  // keeps pushes and pops balanced.
  if (cairo_pattern_get_surface(pattern, &group) != CAIRO_STATUS_SUCCESS || !finite(clip) || clip.isEmpty()) {
    cairo_pattern_destroy(pattern);
    return;
  }
  // Work in device pixels: the group surface is in device space.
  const DeviceBlur blur = deviceBlur(radius, clip);
  cairo_surface_t* blurred = blurGroup(group, blur.box, blur.radius);
  // The group surface is borrowed from the pattern, which must therefore live until blurGroup()
  // has read it.
  cairo_pattern_destroy(pattern);
  if (!blurred) return;
  // Painting comes before the surface is given up: it goes to images_ when there is a key and is
  // destroyed otherwise.
  paintBlurred(cr_, blurred, blur.box);
  // Kept for the frames after, as long as what the layer holds stays the same.
  if (const std::optional<std::uint64_t> key = keptBlurKey(blur))
    images_->keepPicture(*key, blurred);
  else
    cairo_surface_destroy(blurred);
}

}  // namespace talvora::ui
