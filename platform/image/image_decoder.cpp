/*
 * Chooses a decoder from the file's leading bytes and passes the limits and drawn size on to it
 * unchanged. The text overload only views the same memory as bytes, without a copy.
 */
#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image {

Bitmap decodeImage(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, const DrawnSize& drawn) {
  auto format = detectImageFormat(bytes);
  if (!format) throw ImageDecodeError(DecodeFailure::UnknownFormat, "not a PNG, JPEG, WebP or GIF file");
  switch (*format) {
    case ImageFormat::Png: return decodePng(bytes, limits, drawn);
    case ImageFormat::Jpeg: return decodeJpeg(bytes, limits, drawn);
    case ImageFormat::WebP: return decodeWebP(bytes, limits, drawn);
    case ImageFormat::Gif: return decodeGif(bytes, limits, drawn);
  }
  // Reached only if the format holds a value outside the four cases above.
  throw ImageDecodeError(DecodeFailure::UnknownFormat, "unknown image format");
}

Bitmap decodeImage(std::string_view bytes, const DecodeLimits& limits, const DrawnSize& drawn) {
  return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limits, drawn);
}

}  // namespace talvora::platform::image
