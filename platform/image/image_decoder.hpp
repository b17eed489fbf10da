#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/image/bitmap.hpp"
#include "platform/image/decode_error.hpp"
#include "platform/image/decode_limits.hpp"
#include "platform/image/drawn_size.hpp"
#include "platform/image/image_format.hpp"

namespace talvora::platform::image {

// Decodes a PNG, JPEG, WebP or GIF file chosen by its leading bytes. Animated files give
// their first frame. Throws ImageDecodeError; never returns an empty bitmap. Blocking and
// CPU-bound: run it on a worker. Safe to call from many threads at once.
// With a drawn size the picture comes at decodedSize(its own size, drawn): JPEG scales in
// its transform and WebP in its decoder; PNG and GIF rows are averaged down as they are
// read, so the whole picture at its own size is never held (but for an interlaced PNG, or
// an animated WebP's first frame, while it is read).
Bitmap decodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}, const DrawnSize& drawn = {});
Bitmap decodeImage(std::string_view bytes, const DecodeLimits& limits = {}, const DrawnSize& drawn = {});

// One format each, for callers (and fuzzers) that already know it.
Bitmap decodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}, const DrawnSize& drawn = {});
Bitmap decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}, const DrawnSize& drawn = {});
Bitmap decodeWebP(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}, const DrawnSize& drawn = {});
Bitmap decodeGif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}, const DrawnSize& drawn = {});

}  // namespace talvora::platform::image
