#include "platform/ui/draw/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <cairo.h>

namespace talvora::ui {

namespace {

// sum / window for every sum a window of 8-bit values can reach: a look-up instead of four
// divisions a pixel and pass.
std::vector<std::uint8_t> quotients(int window) {
  std::vector<std::uint8_t> q(static_cast<std::size_t>(255 * window + 1));
  for (std::size_t s = 0; s < q.size(); ++s) q[s] = static_cast<std::uint8_t>(s / static_cast<std::size_t>(window));
  return q;
}

// One sliding-window pass along a row of pixels (4 channels), with edge clamping, from src
// (packed) into dst (packed).
void boxRow(const std::uint8_t* src, std::uint8_t* dst, int n, int r, const std::uint8_t* q) {
  std::uint32_t sum[4] = {0, 0, 0, 0};
  auto at = [&](int i) { return src + static_cast<std::ptrdiff_t>(std::clamp(i, 0, n - 1)) * 4; };
  for (int i = -r; i <= r; ++i)
    for (int c = 0; c < 4; ++c) sum[c] += at(i)[c];
  for (int i = 0; i < n; ++i) {
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(i) * 4;
    for (int c = 0; c < 4; ++c) d[c] = q[sum[c]];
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
  const std::vector<std::uint8_t> q = quotients(2 * r + 1);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> line(rowBytes);
  // The vertical pass reads rows behind and ahead of the one it writes: from a copy, all
  // columns at once, row after row (the order the pixels lie in memory).
  std::vector<std::uint8_t> source(rowBytes * static_cast<std::size_t>(height));
  std::vector<std::uint32_t> sums(rowBytes);
  const auto row = [&](std::vector<std::uint8_t>& image, int y) {
    return image.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * rowBytes;
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) {
      std::uint8_t* pixels = data + static_cast<std::ptrdiff_t>(y) * stride;
      boxRow(pixels, line.data(), width, r, q.data());
      std::copy(line.begin(), line.end(), source.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    }
    std::fill(sums.begin(), sums.end(), 0u);
    for (int i = -r; i <= r; ++i) {
      const std::uint8_t* in = row(source, i);
      for (std::size_t k = 0; k < rowBytes; ++k) sums[k] += in[k];
    }
    for (int y = 0; y < height; ++y) {
      std::uint8_t* out = data + static_cast<std::ptrdiff_t>(y) * stride;
      const std::uint8_t* leaving = row(source, y - r);
      const std::uint8_t* entering = row(source, y + r + 1);
      for (std::size_t k = 0; k < rowBytes; ++k) {
        out[k] = q[sums[k]];
        sums[k] += entering[k] - leaving[k];
      }
    }
  }
}

BlurBox::BlurBox(const Rect& deviceClip)
    : x(static_cast<int>(std::floor(deviceClip.left))), y(static_cast<int>(std::floor(deviceClip.top))) {
  width = static_cast<int>(std::ceil(deviceClip.right)) - x;
  height = static_cast<int>(std::ceil(deviceClip.bottom)) - y;
}

cairo_surface_t* blurGroup(cairo_surface_t* group, const BlurBox& box, float radius) {
  if (!box.valid()) return nullptr;
  const int w = box.width, h = box.height;
  // A wide blur keeps no detail finer than a few pixels: it is worked out at a fraction of
  // the resolution and scaled back up smoothly, which costs a fraction of the pixels.
  const int factor =
      std::clamp(static_cast<int>(std::min(radius, kMaxBlurRadiusPx) / kBlurDownsampleRadiusPx), 1, kMaxBlurDownsample);
  const int sw = (w + factor - 1) / factor, sh = (h + factor - 1) / factor;
  // Copy the clipped region of the group into an image we own and blur it there.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
  cairo_t* c = cairo_create(img);
  // Exactly onto the smaller image, so its border pixels are whole pixels of the box.
  cairo_scale(c, static_cast<double>(sw) / w, static_cast<double>(sh) / h);
  // The group surface carries its device offset, so it lands in device coordinates.
  cairo_translate(c, -box.x, -box.y);
  cairo_set_source_surface(c, group, 0, 0);
  if (factor > 1) cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_flush(img);
  boxBlurArgb32(cairo_image_surface_get_data(img), sw, sh, cairo_image_surface_get_stride(img),
                radius / static_cast<float>(factor));
  cairo_surface_mark_dirty(img);
  return img;
}

void paintBlurred(cairo_t* cr, cairo_surface_t* blurred, const BlurBox& box) {
  const int sw = cairo_image_surface_get_width(blurred), sh = cairo_image_surface_get_height(blurred);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  cairo_translate(cr, box.x, box.y);
  const double sx = static_cast<double>(sw) / box.width, sy = static_cast<double>(sh) / box.height;
  cairo_scale(cr, 1 / sx, 1 / sy);
  cairo_set_source_surface(cr, blurred, 0, 0);
  if (sw != box.width || sh != box.height) {
    // Edge pixels repeat outward, so the box's border does not fade while scaling up.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace talvora::ui
