#include "platform/ui/text/glyph_paint.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <cairo.h>
#include <pixman.h>

namespace talvora::ui {

namespace {

std::atomic<bool> painting{true};
std::atomic<std::uint64_t> runsPainted{0};

// One glyph's coverage as Cairo composes it, with where its top-left pixel lies from the
// pixel the glyph's origin rounds to.
struct GlyphMask {
  pixman_image_t* image = nullptr;  // a8; none for a glyph that covers nothing
  int left = 0, top = 0;
  // A colour or subpixel glyph, or one too large: Cairo draws runs that hold it.
  bool cairoOnly = false;
  // The box of its outline from its origin, in 1/256 device pixels, which Cairo tells
  // glyphs that meet by (its image may reach a pixel past it).
  int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
};

int fixedOf(double v) { return static_cast<int>(std::nearbyint(v * 256)); }

struct GlyphKey {
  cairo_scaled_font_t* font;
  unsigned long index;
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    return std::hash<const void*>()(k.font) ^ (std::hash<unsigned long>()(k.index) * 0x9E3779B97F4A7C15ull);
  }
};

bool whole(double v) { return std::isfinite(v) && std::abs(v - std::round(v)) < 1.0 / 1024; }

// Draws the glyph with Cairo alone on a surface of its own, at a whole pixel, and keeps what
// it covers. The context takes the drawing's transform without its translation, so Cairo
// picks the same scaled font, and with it the same glyph image, as for the drawing.
GlyphMask takeMask(cairo_scaled_font_t* font, const cairo_matrix_t& linear, unsigned long index) {
  GlyphMask mask;
  cairo_glyph_t at{index, 0, 0};
  cairo_text_extents_t te{};
  cairo_scaled_font_glyph_extents(font, &at, 1, &te);
  // The extents are in user space: their corners under the transform bound the glyph.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const double cx : {te.x_bearing, te.x_bearing + te.width}) {
    for (const double cy : {te.y_bearing, te.y_bearing + te.height}) {
      double x = cx, y = cy;
      cairo_matrix_transform_distance(&linear, &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || x1 - x0 > 2048 ||
      y1 - y0 > 2048) {
    mask.cairoOnly = true;
    return mask;
  }
  mask.boxLeft = fixedOf(x0), mask.boxTop = fixedOf(y0), mask.boxRight = fixedOf(x1), mask.boxBottom = fixedOf(y1);
  // Hinting and antialiasing reach past the outline's extents: draw with room around it and
  // try again with more should the glyph touch the edge.
  for (int pad = 4; pad <= 64; pad *= 4) {
    const int originX = pad - static_cast<int>(std::floor(x0)), originY = pad - static_cast<int>(std::floor(y0));
    const int width = static_cast<int>(std::ceil(x1) - std::floor(x0)) + 2 * pad;
    const int height = static_cast<int>(std::ceil(y1) - std::floor(y0)) + 2 * pad;
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(probe);
    const cairo_matrix_t placed{
        linear.xx, linear.yx, linear.xy, linear.yy, static_cast<double>(originX), static_cast<double>(originY)};
    cairo_set_matrix(cr, &placed);
    cairo_set_scaled_font(cr, font);
    const bool same = cairo_get_scaled_font(cr) == font;
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_show_glyphs(cr, &at, 1);
    cairo_destroy(cr);
    cairo_surface_flush(probe);
    if (!same || cairo_surface_status(probe) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(probe);
      mask.cairoOnly = true;
      return mask;
    }
    const unsigned char* data = cairo_image_surface_get_data(probe);
    const int stride = cairo_image_surface_get_stride(probe);
    int left = width, top = height, right = -1, bottom = -1;
    bool grey = true;
    for (int y = 0; y < height && grey; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = row[x];
        if (p == 0) continue;
        const std::uint32_t a = p >> 24;
        if (((p >> 16) & 0xFF) != a || ((p >> 8) & 0xFF) != a || (p & 0xFF) != a) {
          grey = false;
          break;
        }
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (!grey) {
      cairo_surface_destroy(probe);
      mask.cairoOnly = true;
      return mask;
    }
    if (right < 0) {  // covers nothing
      cairo_surface_destroy(probe);
      return mask;
    }
    if (left == 0 || top == 0 || right == width - 1 || bottom == height - 1) {
      cairo_surface_destroy(probe);
      continue;
    }
    const int w = right - left + 1, h = bottom - top + 1;
    mask.image = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
    auto* out = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(mask.image));
    const int outStride = pixman_image_get_stride(mask.image);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(top + y) * stride);
      for (int x = 0; x < w; ++x) out[static_cast<std::ptrdiff_t>(y) * outStride + x] = row[left + x] >> 24;
    }
    mask.left = left - originX;
    mask.top = top - originY;
    cairo_surface_destroy(probe);
    // pixman works an image's flags out on its first composite and writes them into the
    // image: one composite here, before raster threads share the mask, leaves theirs only
    // reading it.
    pixman_image_t* scratch = pixman_image_create_bits(PIXMAN_a8, 1, 1, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_ADD, mask.image, nullptr, scratch, 0, 0, 0, 0, 0, 0, 1, 1);
    pixman_image_unref(scratch);
    return mask;
  }
  mask.cairoOnly = true;
  return mask;
}

// Past this many masks the store starts again.
constexpr std::size_t kMaxGlyphMasks = 4096;

// The masks of every font and glyph drawn so far. Raster threads read it at once; a glyph
// seen for the first time is taken under the exclusive lock.
class GlyphStore {
 public:
  ~GlyphStore() { clear(); }

  std::shared_mutex& mutex() { return mutex_; }

  // Under the shared lock.
  const GlyphMask* find(cairo_scaled_font_t* font, unsigned long index) const {
    const auto it = masks_.find({font, index});
    return it == masks_.end() ? nullptr : &it->second;
  }

  // Under the exclusive lock.
  void add(cairo_scaled_font_t* font, const cairo_matrix_t& linear, unsigned long index) {
    if (masks_.count({font, index})) return;
    if (masks_.size() >= kMaxGlyphMasks) clear();
    masks_.emplace(GlyphKey{font, index}, takeMask(font, linear, index));
    // The font stays alive while its masks are kept, so its address names no other font.
    if (fonts_.emplace(font, 0).second) cairo_scaled_font_reference(font);
  }

 private:
  void clear() {
    for (auto& [key, mask] : masks_)
      if (mask.image) pixman_image_unref(mask.image);
    masks_.clear();
    for (auto& [font, unused] : fonts_) cairo_scaled_font_destroy(font);
    fonts_.clear();
  }

  std::shared_mutex mutex_;
  std::unordered_map<GlyphKey, GlyphMask, GlyphKeyHash> masks_;
  std::unordered_map<cairo_scaled_font_t*, int> fonts_;
};

GlyphStore& store() {
  static GlyphStore s;
  return s;
}

// The premultiplied pixel Cairo makes of a colour as a source, read off Cairo itself.
std::uint32_t sourcePixel(Color color) {
  thread_local std::unordered_map<std::uint32_t, std::uint32_t> seen;
  if (const auto it = seen.find(color.argb); it != seen.end()) return it->second;
  std::uint32_t pixel = 0;
  cairo_surface_t* one =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_t* cr = cairo_create(one);
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(one);
  cairo_surface_destroy(one);
  if (seen.size() > 256) seen.clear();
  seen.emplace(color.argb, pixel);
  return pixel;
}

struct PixelBox {
  int left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
  PixelBox intersect(const PixelBox& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
};

}  // namespace

namespace detail {
void setGlyphPainting(bool on) noexcept { painting.store(on, std::memory_order_relaxed); }
std::uint64_t glyphRunsPainted() noexcept { return runsPainted.load(std::memory_order_relaxed); }
}  // namespace detail

bool paintGlyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int count, Color color, const KnownClip& known) {
  if (!painting.load(std::memory_order_relaxed) || count < 0) return false;
  if (count == 0) return true;
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (target != cairo_get_target(cr) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || !cairo_image_surface_get_data(target))
    return false;
  double dx = 0, dy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &dx, &dy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (dx != 0 || dy != 0 || sx != 1 || sy != 1) return false;
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return false;

  // Device positions as Cairo works them out: the font matrix's offset, then the transform,
  // rounded to the pixel the glyph's image is placed from.
  cairo_matrix_t ctm, fontMatrix, toDevice;
  cairo_get_matrix(cr, &ctm);
  cairo_scaled_font_get_font_matrix(font, &fontMatrix);
  cairo_matrix_init_translate(&toDevice, fontMatrix.x0, fontMatrix.y0);
  cairo_matrix_multiply(&toDevice, &toDevice, &ctm);
  const cairo_matrix_t linear{ctm.xx, ctm.yx, ctm.xy, ctm.yy, 0, 0};

  // The clip must be whole pixels, as a region clip is to Cairo.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool regionClip = clip->status == CAIRO_STATUS_SUCCESS;
  std::vector<PixelBox> clipBoxes;
  for (int i = 0; regionClip && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    regionClip = whole(c.x) && whole(c.y) && whole(c.x + c.width) && whole(c.y + c.height);
    if (regionClip) {
      clipBoxes.push_back({static_cast<int>(std::round(c.x)), static_cast<int>(std::round(c.y)),
                           static_cast<int>(std::round(c.x + c.width)), static_cast<int>(std::round(c.y + c.height))});
    }
  }
  cairo_rectangle_list_destroy(clip);
  if (!regionClip) {
    // Where a clip's edges cover pixels in part, Cairo paints through a mask of the clip;
    // inside its whole pixels that changes no coverage, so the bytes are the same.
    if (!known.region) return false;
    clipBoxes.clear();
    for (const Rect& r : known.region->rects()) {
      clipBoxes.push_back(
          {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom)});
    }
  }

  struct Placed {
    const GlyphMask* mask;
    int x, y;
  };
  thread_local std::vector<Placed> placed;
  thread_local std::vector<std::uint8_t> coverage;
  placed.clear();
  placed.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    double x = glyphs[i].x, y = glyphs[i].y;
    cairo_matrix_transform_point(&toDevice, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e7 || std::abs(y) > 1e7) return false;
    placed.push_back({nullptr, static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5))});
  }

  GlyphStore& masks = store();
  std::shared_lock reading(masks.mutex());
  for (int attempt = 0;; ++attempt) {
    bool missing = false;
    for (int i = 0; i < count; ++i) {
      placed[i].mask = masks.find(font, glyphs[i].index);
      missing = missing || !placed[i].mask;
    }
    if (!missing) break;
    if (attempt == 2) return false;
    reading.unlock();
    {
      std::unique_lock writing(masks.mutex());
      for (int i = 0; i < count; ++i)
        if (!placed[i].mask) masks.add(font, linear, glyphs[i].index);
    }
    reading.lock();
  }

  const PixelBox surface{0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)};
  PixelBox ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Placed& p : placed) {
    if (p.mask->cairoOnly) return false;
    if (!p.mask->image) continue;
    const int left = p.x + p.mask->left, top = p.y + p.mask->top;
    ink = {std::min(ink.left, left), std::min(ink.top, top),
           std::max(ink.right, left + pixman_image_get_width(p.mask->image)),
           std::max(ink.bottom, top + pixman_image_get_height(p.mask->image))};
  }
  ink = ink.intersect(surface);
  if (ink.empty()) return true;
  if (!regionClip && !known.whole.contains(Rect{static_cast<float>(ink.left), static_cast<float>(ink.top),
                                                static_cast<float>(ink.right), static_cast<float>(ink.bottom)}))
    return false;

  // Through a clip of whole pixels Cairo composes the glyphs one by one, unless the box of
  // one meets the boxes of those before it; then, and through any other clip, it adds
  // their coverage up in one mask first.
  bool meet = !regionClip;
  if (!meet && count > 1) {
    long long left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const Placed& p : placed) {
      const long long l = 256ll * p.x + p.mask->boxLeft, r = 256ll * p.x + p.mask->boxRight;
      const long long t = 256ll * p.y + p.mask->boxTop, b = 256ll * p.y + p.mask->boxBottom;
      if (!meet && l != r && t != b) meet = r > left && l < right && b > top && t < bottom;
      left = std::min(left, l), top = std::min(top, t), right = std::max(right, r), bottom = std::max(bottom, b);
    }
  }
  const std::uint32_t pixel = sourcePixel(color);
  auto wide = [](std::uint32_t channel) { return static_cast<std::uint16_t>(channel * 0x101); };
  const pixman_color_t source{wide((pixel >> 16) & 0xFF), wide((pixel >> 8) & 0xFF), wide(pixel & 0xFF),
                              wide(pixel >> 24)};
  pixman_image_t* solid = pixman_image_create_solid_fill(&source);
  cairo_surface_flush(target);
  pixman_image_t* to = pixman_image_create_bits(
      format == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, surface.right, surface.bottom,
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target)), cairo_image_surface_get_stride(target));
  auto markDirty = [&] {
    for (const PixelBox& c : clipBoxes) {
      const PixelBox part = c.intersect(ink);
      if (!part.empty())
        cairo_surface_mark_dirty_rectangle(target, part.left, part.top, part.right - part.left, part.bottom - part.top);
    }
  };
  if (!meet) {
    for (const Placed& p : placed) {
      if (!p.mask->image) continue;
      const PixelBox glyph{p.x + p.mask->left, p.y + p.mask->top,
                           p.x + p.mask->left + pixman_image_get_width(p.mask->image),
                           p.y + p.mask->top + pixman_image_get_height(p.mask->image)};
      for (const PixelBox& c : clipBoxes) {
        const PixelBox part = c.intersect(glyph).intersect(surface);
        if (part.empty()) continue;
        pixman_image_composite32(PIXMAN_OP_OVER, solid, p.mask->image, to, 0, 0, part.left - glyph.left,
                                 part.top - glyph.top, part.left, part.top, part.right - part.left,
                                 part.bottom - part.top);
      }
    }
    reading.unlock();
    markDirty();
    pixman_image_unref(to);
    pixman_image_unref(solid);
    runsPainted.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  const int width = ink.right - ink.left, height = ink.bottom - ink.top;
  const int stride = (width + 3) & ~3;
  coverage.assign(static_cast<std::size_t>(stride) * height, 0);
  pixman_image_t* mask =
      pixman_image_create_bits(PIXMAN_a8, width, height, reinterpret_cast<std::uint32_t*>(coverage.data()), stride);
  for (const Placed& p : placed) {
    if (!p.mask->image) continue;
    pixman_image_composite32(PIXMAN_OP_ADD, p.mask->image, nullptr, mask, 0, 0, 0, 0, p.x + p.mask->left - ink.left,
                             p.y + p.mask->top - ink.top, pixman_image_get_width(p.mask->image),
                             pixman_image_get_height(p.mask->image));
  }
  reading.unlock();
  for (const PixelBox& c : clipBoxes) {
    const PixelBox part = c.intersect(ink);
    if (part.empty()) continue;
    pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, to, 0, 0, part.left - ink.left, part.top - ink.top, part.left,
                             part.top, part.right - part.left, part.bottom - part.top);
  }
  markDirty();
  pixman_image_unref(to);
  pixman_image_unref(solid);
  pixman_image_unref(mask);
  runsPainted.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace talvora::ui
