#include "platform/ui/draw/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <cairo.h>

namespace talvora::ui {

namespace {

// One sliding-window pass over a line of pixels (4 channels), with edge clamping. The source
// is read with its stride; the result is written packed.
void boxLine(const std::uint8_t* src, std::uint8_t* dst, int n, int step, int r) {
  if (n <= 0) return;
  const int window = 2 * r + 1;
  std::uint32_t sum[4] = {0, 0, 0, 0};
  auto at = [&](int i) { return src + static_cast<std::ptrdiff_t>(std::clamp(i, 0, n - 1)) * step; };
  for (int i = -r; i <= r; ++i)
    for (int c = 0; c < 4; ++c) sum[c] += at(i)[c];
  for (int i = 0; i < n; ++i) {
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(i) * 4;
    for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(sum[c] / window);
    const std::uint8_t* out = at(i - r);
    const std::uint8_t* in = at(i + r + 1);
    for (int c = 0; c < 4; ++c) sum[c] += in[c] - out[c];
  }
}

}  // namespace

void boxBlurArgb32(unsigned char* data, int width, int height, int stride, float radius) {
  if (!data || width <= 0 || height <= 0 || !(radius > 0)) return;
  radius = std::min(radius, kMaxBlurRadiusPx);
  // Three box passes approximate a Gaussian whose sigma is about half the radius.
  const int r = std::max(1, static_cast<int>(std::lround(radius / 3.0f)));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(width, height)) * 4);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
      boxLine(row, line.data(), width, 4, r);
      std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(width) * 4, row);
    }
    for (int x = 0; x < width; ++x) {
      std::uint8_t* col = data + static_cast<std::ptrdiff_t>(x) * 4;
      boxLine(col, line.data(), height, stride, r);
      for (int y = 0; y < height; ++y) {
        std::copy(line.begin() + y * 4, line.begin() + y * 4 + 4, col + static_cast<std::ptrdiff_t>(y) * stride);
      }
    }
  }
}

void blurGroupInto(cairo_t* cr, cairo_pattern_t*, cairo_surface_t* group, const Rect& deviceClip, float radius) {
  const int x0 = static_cast<int>(std::floor(deviceClip.left)), y0 = static_cast<int>(std::floor(deviceClip.top));
  const int x1 = static_cast<int>(std::ceil(deviceClip.right)), y1 = static_cast<int>(std::ceil(deviceClip.bottom));
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
  // Copy the clipped region of the group into an image we own, blur it, paint it back.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* c = cairo_create(img);
  // The group surface carries its device offset, so it lands in device coordinates.
  cairo_translate(c, -x0, -y0);
  cairo_set_source_surface(c, group, 0, 0);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_flush(img);
  boxBlurArgb32(cairo_image_surface_get_data(img), w, h, cairo_image_surface_get_stride(img), radius);
  cairo_surface_mark_dirty(img);

  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, x0, y0, w, h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, img, x0, y0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
}

}  // namespace talvora::ui
