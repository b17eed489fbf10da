// The pictures of the canvas: bitmaps drawn scaled from the window's cache of resampled
// copies (or what stands in for one still being scaled), and gradients kept as pictures.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <cairo.h>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/canvas_ops.hpp"
#include "platform/ui/draw/composite.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"

namespace talvora::ui {

using namespace canvas_ops;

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

bool Canvas::imageRecordedOrHidden(const ImageBitmap& image, const Rect& dst, const Rect& target, bool covers,
                                   float alpha) {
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
  return recordedOrHidden(h, dst, opaque ? pixelsOf(dst, true) : Rect{});
}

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
  if ((record_ || painting_) && imageRecordedOrHidden(image, dst, target, covers, alpha)) return;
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

}  // namespace talvora::ui
