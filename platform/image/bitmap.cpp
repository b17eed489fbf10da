/*
 * Keeps a picture's pixels and their budget charge in one shared block, built by the constructor;
 * refused input leaves no block, and the accessors then return an empty span or null.
 */
#include "platform/image/bitmap.hpp"

#include <algorithm>
#include <limits>

namespace talvora::platform::image {

Bitmap::Bitmap(int width, int height, std::vector<std::uint32_t> pixels) {
  // The stride is an int, as Cairo wants it.
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) return;
  // Checks the count without a product that could overflow. Seven words for 3x2 pass the division
  // (2) but fail on the remainder (1).
  if (pixels.size() / static_cast<std::size_t>(width) != static_cast<std::size_t>(height) ||
      pixels.size() % static_cast<std::size_t>(width) != 0) {
    return;
  }
  // Computed before the move below empties the vector.
  const std::size_t bytes = pixels.size() * sizeof(std::uint32_t);
  pixels_ = std::make_shared<const Pixels>(
      Pixels{std::move(pixels), base::PictureCharge(base::PictureBudget::process(), bytes)});
  width_ = width;
  height_ = height;
}

std::span<const std::uint32_t> Bitmap::pixels() const noexcept {
  if (!pixels_) return {};
  return {pixels_->pixels.data(), pixels_->pixels.size()};
}

const std::uint8_t* Bitmap::data() const noexcept {
  return pixels_ ? reinterpret_cast<const std::uint8_t*>(pixels_->pixels.data()) : nullptr;
}

bool Bitmap::operator==(const Bitmap& other) const noexcept {
  if (width_ != other.width_ || height_ != other.height_) return false;
  // Copies share a block, so their pixels need no comparing; two empty bitmaps also match here.
  if (pixels_ == other.pixels_) return true;
  if (!pixels_ || !other.pixels_) return false;
  return pixels_->pixels == other.pixels_->pixels;
}

}  // namespace talvora::platform::image
