#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/picture_budget.hpp"

namespace talvora::platform::image {

// A decoded picture: premultiplied ARGB, one 32-bit word per pixel in native byte order
// (alpha in the top byte), rows `stride()` bytes apart. This is the layout a Cairo image
// surface of format ARGB32 reads, so the UI can draw the pixels without converting them.
// The pixels are shared and never change once the bitmap exists, so copies are cheap and
// may cross threads. The pixels count against the process's picture budget while they live.
class Bitmap {
 public:
  Bitmap() = default;
  // Takes pixels of width * height words, row by row; anything else gives an empty bitmap.
  Bitmap(int width, int height, std::vector<std::uint32_t> pixels);

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  int stride() const noexcept { return width_ * 4; }
  bool empty() const noexcept { return !pixels_; }

  std::span<const std::uint32_t> pixels() const noexcept;
  const std::uint8_t* data() const noexcept;
  // Bytes the pixels take, what the memory cache counts.
  std::size_t byteSize() const noexcept { return static_cast<std::size_t>(stride()) * height_; }
  // Premultiplied ARGB of one pixel; x and y must be inside.
  std::uint32_t pixel(int x, int y) const noexcept { return pixels_->pixels[static_cast<std::size_t>(y) * width_ + x]; }
  // Whether other bitmaps (or images drawn from this one) share these pixels, so that
  // dropping this copy frees nothing. A hint: another thread may copy or drop one meanwhile.
  bool sharedElsewhere() const noexcept { return pixels_.use_count() > 1; }

  // Value equality: same size and same pixels.
  bool operator==(const Bitmap& other) const noexcept;

 private:
  struct Pixels {
    std::vector<std::uint32_t> pixels;
    base::PictureCharge charge;
  };
  std::shared_ptr<const Pixels> pixels_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace talvora::platform::image
