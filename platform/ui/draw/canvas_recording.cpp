// The recording side of the canvas: what an operation leaves in a draw record (its
// fingerprint with the transform and clips, the device pixels it may touch, what it paints
// opaquely), and where a recording stands, so that a node's drawing can be put back.
#include <algorithm>

#include <cairo.h>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/canvas_ops.hpp"
#include "platform/ui/draw/damage.hpp"

namespace talvora::ui {

using namespace canvas_ops;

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

bool Canvas::recordedOrHidden(DrawHash hash, const Rect& bounds, const Rect& opaque, float opaqueRadius) {
  if (record_) {
    const Rect device = deviceBounds(bounds, 0);
    // What is drawn into a layer reaches the surface only as the layer is composed.
    if (layers_ == 0) {
      // Only the pixels the fill's own edges reach: a box on the pixel grid touches none
      // around it, so the same box painted opaque over it hides it.
      const Rect touched = pixelsOf(bounds, false);
      record_->paint(placed(hash), device, touched.isEmpty() ? device : touched.intersect(device), opaque,
                     opaqueRadius);
    } else {
      record_->operation(placed(hash), device);
    }
    return true;
  }
  return painting_ && layers_ == 0 && painting_->hides(placed(hash));
}

bool Canvas::fillRecordedOrHidden(const Rect& r, const CornerRadii& radii, const Brush& brush, float alpha) {
  DrawHash h = opHash(Op::Fill).add(r);
  addRadii(h, radii);
  addBrush(h, brush, alpha);
  if (!record_ || !opaqueBrush(brush, alpha)) return recordedOrHidden(h, r, {});
  if (radii.isZero()) return recordedOrHidden(h, r, pixelsOf(r, true));
  // A solid box with round corners hides what lies under it but its corners, when the
  // transform keeps it upright and square and no clip cuts it.
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  const Rect whole = gridPixels(r, true);
  if (brush.kind != Brush::Kind::Solid || m.xx != m.yy || whole.isEmpty() || whole.intersect(clip_.inside) != whole)
    return recordedOrHidden(h, r, {});
  const CornerRadii fit = fittedRadii(radii, r.width(), r.height());
  const float most = std::max({fit.topLeft, fit.topRight, fit.bottomRight, fit.bottomLeft});
  return recordedOrHidden(h, r, whole, static_cast<float>(most * m.xx));
}

void Canvas::recordStrokeRoundRect(const Rect& r, const CornerRadii& radii, Color color, Stroke stroke) {
  DrawHash h = opHash(Op::Stroke).add(r);
  addRadii(h, radii);
  addStroke(h, color, stroke);
  recorded(h, r, stroke.width / 2);
}

void Canvas::recordOval(const Rect& r, const Brush& brush, float alpha) {
  DrawHash h = opHash(Op::Oval).add(r);
  addBrush(h, brush, alpha);
  recorded(h, r);
}

void Canvas::recordStrokeOval(const Rect& r, Color color, Stroke stroke) {
  DrawHash h = opHash(Op::StrokeOval).add(r);
  addStroke(h, color, stroke);
  recorded(h, r, stroke.width / 2);
}

void Canvas::recordLine(Offset from, Offset to, Color color, Stroke stroke) {
  DrawHash h = opHash(Op::Line).add(from.x).add(from.y).add(to.x).add(to.y);
  addStroke(h, color, stroke);
  // Caps reach past the ends.
  recorded(h, {std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y)},
           stroke.width);
}

void Canvas::recordPath(const Path& path, const Rect& bounds, const Brush& brush, float alpha) {
  DrawHash h = opHash(Op::Path);
  for (const auto& p : path.points) h.add(p.x).add(p.y);
  addBrush(h, brush, alpha);
  recorded(h, bounds);
}

void Canvas::recordArc(const Rect& r, float startDegrees, float sweepDegrees, Color color, Stroke stroke) {
  DrawHash h = opHash(Op::Arc).add(r).add(startDegrees).add(sweepDegrees);
  addStroke(h, color, stroke);
  recorded(h, r, stroke.width);
}

void Canvas::recordLayerStart() {
  // What is drawn into a layer is composed differently from the same drawing outside one.
  save();
  mixClip(opHash(Op::Layer));
  record_->beginLayer();
}

void Canvas::recordLayerEnd(float alpha) {
  const Rect inside = record_->endLayer().bounds;
  restore();
  record_->operation(opHash(Op::Layer).add(clamp01(alpha)).add(clip_.hash).value(), inside);
}

void Canvas::recordBlurredLayerEnd(float radius, const Rect& clip) {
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
}

}  // namespace talvora::ui
