#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace talvora::ui {

// A decoded picture in memory (premultiplied ARGB, as the drawing library keeps it).
class ImageBitmap {
 public:
  ImageBitmap() = default;
  // Straight-alpha ARGB pixels, row by row. Returns an empty bitmap for sizes that do not
  // match the pixel count.
  static ImageBitmap fromArgb(int width, int height, std::span<const std::uint32_t> pixels);
  // Empty when the file cannot be read or is not a PNG.
  static ImageBitmap loadPng(const std::string& path);
  static ImageBitmap fromPngBytes(std::span<const std::uint8_t> bytes);
  // Wraps a surface (takes a reference).
  static ImageBitmap fromSurface(cairo_surface_t* surface);

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  bool empty() const noexcept { return !surface_; }
  cairo_surface_t* surface() const noexcept { return surface_.get(); }
  // Expires when the last copy of this bitmap goes (for caches of derived pictures).
  std::weak_ptr<cairo_surface_t> weakSurface() const noexcept { return surface_; }
  // Straight-alpha ARGB of one pixel (for tests).
  std::uint32_t pixel(int x, int y) const;
  bool savePng(const std::string& path) const;
  bool operator==(const ImageBitmap& o) const noexcept { return surface_ == o.surface_; }
  // Unique to this picture and its copies, so it never names another picture later.
  std::uint64_t id() const noexcept { return id_; }
  // Every pixel fully opaque: drawn at full strength over a whole box, it hides what lies
  // beneath. Worked out on first use and kept with the picture.
  bool opaque() const;

 private:
  std::shared_ptr<cairo_surface_t> surface_;
  // -1 until worked out, then 0 or 1; shared by the copies.
  std::shared_ptr<std::atomic<std::int8_t>> opaque_;
  std::uint64_t id_ = 0;
  int width_ = 0, height_ = 0;
};

// Every pixel of an image surface fully opaque (an RGB24 one always is).
bool opaqueSurface(cairo_surface_t* surface);

enum class ContentScale { Fit, Crop, FillBounds, FillWidth, FillHeight, Inside, None };

}  // namespace talvora::ui
