/*
 * Recognises a picture format by comparing fixed signatures with the start of the data, and gives
 * each format a printable name.
 */
#include "platform/image/image_format.hpp"

#include <algorithm>
#include <array>

namespace talvora::platform::image {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  // Data too short for the signature is simply no match, so empty input ends as nullopt.
  if (bytes.size() < at + magic.size()) return false;
  // Where char is signed, '\x89' is negative and would never equal the byte 137 without the cast.
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

std::optional<ImageFormat> detectImageFormat(std::span<const std::uint8_t> bytes) noexcept {
  using namespace std::string_view_literals;
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (startsWith(bytes, 0, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (startsWith(bytes, 0, "GIF87a"sv) || startsWith(bytes, 0, "GIF89a"sv)) return ImageFormat::Gif;
  // Bytes 4 to 7 hold the RIFF chunk size, which varies by file and is skipped.
  if (startsWith(bytes, 0, "RIFF"sv) && startsWith(bytes, 8, "WEBP"sv)) return ImageFormat::WebP;
  return std::nullopt;
}

std::string_view toString(ImageFormat format) noexcept {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Gif: return "GIF";
  }
  return "?";
}

}  // namespace talvora::platform::image
