#pragma once

#include <cstdint>

namespace talvora::platform::image {

// Bounds on what a decoder allocates for one picture, checked against the header before
// any pixel memory is taken. Hostile files name huge sizes in a few bytes.
struct DecodeLimits {
  std::uint32_t maxDimension = 16384;    // width and height each
  std::uint64_t maxPixels = 40'000'000;  // width * height (160 MB of pixels)

  bool operator==(const DecodeLimits&) const = default;
};

// Throws ImageDecodeError: Malformed for a zero size, TooLarge beyond the limits.
void checkDimensions(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits);

}  // namespace talvora::platform::image
