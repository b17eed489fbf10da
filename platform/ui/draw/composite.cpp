/*
 * Blends one ARGB32 image into another by writing the target's pixel memory directly. paintOver
 * first rules out the states it cannot reproduce and writes no pixel until those checks pass, so
 * after a false result the caller can still paint. It then cuts the box to both images and to each
 * clip rectangle, and hands the remaining rows to overRow. overRow needs AVX2, so wideBlend must
 * be asked first; over finishes the pixels left at a row's end.
 */
#include "platform/ui/draw/composite.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <cairo.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TALVORA_UI_WIDE_BLEND 1
#endif

namespace talvora::ui {

namespace {

// One premultiplied pixel over another, channel by channel: d * (255 - source alpha) / 255
// rounded as Cairo's compositor rounds it, plus the source, saturating.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  // Source alpha 255 gives 0, so nothing of d stays; alpha 0 gives 255, which keeps d whole.
  const std::uint32_t keep = 255 - (s >> 24);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t t = ((d >> shift) & 0xFF) * keep + 0x80;
    t = ((t + (t >> 8)) >> 8) + ((s >> shift) & 0xFF);
    out |= std::min<std::uint32_t>(t, 255) << shift;
  }
  return out;
}

#ifdef TALVORA_UI_WIDE_BLEND

// The same for a row, eight pixels at a step: ((d * keep + 0x80) * 0x101) >> 16 is the
// rounding above for every product that fits sixteen bits.
__attribute__((target("avx2"))) void overRow(std::uint32_t* d, const std::uint32_t* s, int n) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(0x80), scale = _mm256_set1_epi16(0x101);
  const __m256i full = _mm256_set1_epi16(0xFF);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i sLow = _mm256_unpacklo_epi8(sv, zero), sHigh = _mm256_unpackhi_epi8(sv, zero);
    // Word 3 of each pixel is its alpha: 0xFF copies it over all four words, and the xor turns it
    // into 255 - alpha.
    const __m256i keepLow = _mm256_xor_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sLow, 0xFF), 0xFF), full);
    const __m256i keepHigh = _mm256_xor_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sHigh, 0xFF), 0xFF), full);
    __m256i dLow = _mm256_unpacklo_epi8(dv, zero), dHigh = _mm256_unpackhi_epi8(dv, zero);
    // The largest sum, 255 * 255 + 128 = 65153, fits sixteen bits, so this add never saturates.
    // With d 200 and keep 127: 25400 + 128 = 25528, times 257 is 6560696, whose high half is 100,
    // as in over.
    dLow = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(dLow, keepLow), half), scale);
    dHigh = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(dHigh, keepHigh), half), scale);
    // Unpack and pack both work within 128-bit lanes, so the pixels return to their own order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(_mm256_packus_epi16(dLow, dHigh), sv));
  }
  for (; i < n; ++i) d[i] = over(s[i], d[i]);
}

bool wideBlend() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

#else

// Never reached from paintOver, which returns false as soon as wideBlend does.
void overRow(std::uint32_t*, const std::uint32_t*, int) {}
bool wideBlend() { return false; }

#endif

// Infinity equals its own floor, so it needs the separate test.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

bool argbImage(cairo_surface_t* s) {
  return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE &&
         cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
}

}  // namespace

bool paintOver(cairo_t* cr, cairo_surface_t* picture, int x, int y, const Rect& box) {
  if (!wideBlend() || !picture || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  if (!whole(box.left) || !whole(box.top) || !whole(box.right) || !whole(box.bottom)) return false;
  cairo_surface_t* target = cairo_get_group_target(cr);
  // While a group is pushed the two targets differ, and the painting belongs in the group.
  if (target != cairo_get_target(cr) || !argbImage(target) || !argbImage(picture)) return false;
  double dx = 0, dy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &dx, &dy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The clip comes back in user space: that must be the device's pixels.
  if (dx != 0 || dy != 0 || sx != 1 || sy != 1 || m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 ||
      m.y0 != 0)
    return false;
  // A clip that rectangles cannot express comes back with a failing status; the list must be
  // destroyed either way.
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool wholePixels = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; wholePixels && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    wholePixels = whole(c.x) && whole(c.y) && whole(c.width) && whole(c.height);
  }
  if (!wholePixels) {
    cairo_rectangle_list_destroy(clip);
    return false;
  }
  // Cairo may hold drawing back, so both surfaces are flushed before their memory is used.
  cairo_surface_flush(target);
  cairo_surface_flush(picture);
  const int targetWidth = cairo_image_surface_get_width(target), targetHeight = cairo_image_surface_get_height(target);
  const int targetStride = cairo_image_surface_get_stride(target);
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  unsigned char* to = cairo_image_surface_get_data(target);
  const unsigned char* from = cairo_image_surface_get_data(picture);
  // With x = -3 and a width of 10, columns 0 to 7 remain, and left - x starts the source at column
  // 3.
  const Rect limit = box.intersect({static_cast<float>(std::max(x, 0)), static_cast<float>(std::max(y, 0)),
                                    static_cast<float>(std::min<long>(long{x} + width, targetWidth)),
                                    static_cast<float>(std::min<long>(long{y} + height, targetHeight))});
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    const Rect part = limit.intersect({static_cast<float>(c.x), static_cast<float>(c.y),
                                       static_cast<float>(c.x + c.width), static_cast<float>(c.y + c.height)});
    if (part.isEmpty()) continue;
    const int left = static_cast<int>(part.left), top = static_cast<int>(part.top);
    const int right = static_cast<int>(part.right), bottom = static_cast<int>(part.bottom);
    for (int row = top; row < bottom; ++row) {
      auto* d = reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(row) * targetStride) + left;
      const auto* s =
          reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(row - y) * stride) + (left - x);
      overRow(d, s, right - left);
    }
    // Cairo does not see direct writes and has to be told which pixels changed.
    cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
  }
  cairo_rectangle_list_destroy(clip);
  // Also reached when the clip leaves nothing to paint, as Cairo would paint nothing either.
  return true;
}

}  // namespace talvora::ui
