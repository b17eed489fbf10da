#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/image/bitmap.hpp"
#include "platform/image/decode_error.hpp"
#include "platform/image/decode_limits.hpp"
#include "platform/image/image_format.hpp"

namespace talvora::platform::image {

// Decodes a PNG, JPEG, WebP or GIF file chosen by its leading bytes. Animated files give
// their first frame. Throws ImageDecodeError; never returns an empty bitmap. Blocking and
// CPU-bound: run it on a worker. Safe to call from many threads at once.
Bitmap decodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Bitmap decodeImage(std::string_view bytes, const DecodeLimits& limits = {});

// One format each, for callers (and fuzzers) that already know it.
Bitmap decodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Bitmap decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Bitmap decodeWebP(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Bitmap decodeGif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

}  // namespace talvora::platform::image
