#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvora::platform::image::detail {

inline std::uint32_t premultiply(std::uint32_t c, std::uint32_t a) noexcept { return (c * a + 127) / 255; }

// Premultiplied ARGB word from straight-alpha channels.
inline std::uint32_t packArgb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) noexcept {
  if (a != 255) {
    r = premultiply(r, a);
    g = premultiply(g, a);
    b = premultiply(b, a);
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Rewrites `count` pixels held as straight R, G, B, A bytes into premultiplied ARGB words
// in place (a word takes the same four bytes it is made from).
inline void rgbaBytesToArgb(std::uint32_t* pixels, std::size_t count) noexcept {
  auto* bytes = reinterpret_cast<unsigned char*>(pixels);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = bytes + i * 4;
    pixels[i] = packArgb(p[0], p[1], p[2], p[3]);
  }
}

// Zeroed storage for width * height pixels; the caller has checked the size first.
inline std::vector<std::uint32_t> allocatePixels(std::uint64_t width, std::uint64_t height) {
  return std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), 0u);
}

}  // namespace talvora::platform::image::detail
