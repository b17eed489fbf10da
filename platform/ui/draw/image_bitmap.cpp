#include "platform/ui/draw/image_bitmap.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <cairo.h>

namespace talvora::ui {

namespace {

std::shared_ptr<cairo_surface_t> own(cairo_surface_t* s) {
  return std::shared_ptr<cairo_surface_t>(s, [](cairo_surface_t* p) { cairo_surface_destroy(p); });
}

struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

ImageBitmap ImageBitmap::fromSurface(cairo_surface_t* surface) {
  ImageBitmap b;
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    return b;
  }
  b.surface_ = own(cairo_surface_reference(surface));
  b.width_ = cairo_image_surface_get_width(surface);
  b.height_ = cairo_image_surface_get_height(surface);
  // Pictures are decoded on worker threads too.
  static std::atomic<std::uint64_t> next{1};
  b.id_ = next.fetch_add(1, std::memory_order_relaxed);
  return b;
}

ImageBitmap ImageBitmap::fromArgb(int width, int height, std::span<const std::uint32_t> pixels) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return {};
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return {};
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      const std::uint32_t a = p >> 24;
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(s);
  ImageBitmap b = fromSurface(s);
  cairo_surface_destroy(s);
  return b;
}

ImageBitmap ImageBitmap::loadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  ImageBitmap b = fromSurface(s);
  cairo_surface_destroy(s);
  return b;
}

ImageBitmap ImageBitmap::fromPngBytes(std::span<const std::uint8_t> bytes) {
  ByteReader reader{bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &reader);
  ImageBitmap b = fromSurface(s);
  cairo_surface_destroy(s);
  return b;
}

std::uint32_t ImageBitmap::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const cairo_format_t format = cairo_image_surface_get_format(surface_.get());
  std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4);
  if (format == CAIRO_FORMAT_RGB24) return p | 0xFF000000u;
  const std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

bool ImageBitmap::savePng(const std::string& path) const {
  return surface_ && cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace talvora::ui
