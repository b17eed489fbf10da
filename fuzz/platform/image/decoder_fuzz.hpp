#pragma once
// One body for the four decoder targets: decode under tight limits, at the picture's own
// size and fitted into a small box, and check what a successful decode promises (size within
// the limits and the box, premultiplied pixels).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image::fuzz {

// Small enough that libFuzzer's memory limit is never the first thing a big header hits.
inline constexpr DecodeLimits kFuzzLimits{.maxDimension = 4096, .maxPixels = 4 * 1024 * 1024};

template <class Decode>
int fuzzDecoder(const std::uint8_t* data, std::size_t size, Decode decode) {
  // The box comes from the first byte, so the corpus reaches every shrink.
  const int side = size > 0 ? 1 + data[0] % 64 : 1;
  for (const DrawnSize drawn : {DrawnSize{}, DrawnSize{side, 65 - side, false}}) {
    Bitmap bitmap;
    try {
      bitmap = decode(std::span<const std::uint8_t>(data, size), kFuzzLimits, drawn);
    } catch (const ImageDecodeError&) {
      return 0;
    } catch (const std::bad_alloc&) {
      return 0;
    }
    if (bitmap.empty() || bitmap.width() <= 0 || bitmap.height() <= 0 ||
        static_cast<std::uint64_t>(bitmap.width()) > kFuzzLimits.maxDimension ||
        static_cast<std::uint64_t>(bitmap.height()) > kFuzzLimits.maxDimension ||
        static_cast<std::uint64_t>(bitmap.width()) * static_cast<std::uint64_t>(bitmap.height()) >
            kFuzzLimits.maxPixels ||
        bitmap.pixels().size() !=
            static_cast<std::size_t>(bitmap.width()) * static_cast<std::size_t>(bitmap.height())) {
      std::abort();
    }
    if (drawn.bounded() && (bitmap.width() > drawn.width || bitmap.height() > drawn.height)) std::abort();
    for (std::uint32_t p : bitmap.pixels()) {
      const std::uint32_t a = p >> 24;
      if (((p >> 16) & 0xff) > a || ((p >> 8) & 0xff) > a || (p & 0xff) > a) std::abort();
    }
  }
  return 0;
}

}  // namespace talvora::platform::image::fuzz
