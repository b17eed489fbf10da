#include "platform/image/decode_limits.hpp"

#include <limits>
#include <string>

#include "platform/image/decode_error.hpp"

namespace talvora::platform::image {

void checkDimensions(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  if (width == 0 || height == 0) {
    throw ImageDecodeError(DecodeFailure::Malformed, "image has no pixels");
  }
  // Each side is bounded before the product, so the product cannot overflow.
  // A bitmap's stride is an int, whatever the limits allow.
  constexpr std::uint64_t kStrideBound = std::numeric_limits<int>::max() / 4;
  if (width > limits.maxDimension || height > limits.maxDimension || width > kStrideBound ||
      width * height > limits.maxPixels) {
    throw ImageDecodeError(DecodeFailure::TooLarge,
                           "image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
  }
}

}  // namespace talvora::platform::image
