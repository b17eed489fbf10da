// WebP through libwebp; an animated file gives its first frame placed on its canvas.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "platform/image/detail/pixels.hpp"
#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image {

namespace {

[[noreturn]] void fail(const char* what) {
  throw ImageDecodeError(DecodeFailure::Malformed, std::string("WebP: ") + what);
}

// Decodes one still bitstream of the given size straight into premultiplied words.
std::vector<std::uint32_t> decodeStill(const std::uint8_t* data, std::size_t size, int width, int height) {
  std::vector<std::uint32_t> pixels =
      detail::allocatePixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) fail("library version mismatch");
  // bgrA and Argb are the premultiplied byte orders of a native ARGB word.
  config.output.colorspace = std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(pixels.data());
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = pixels.size() * 4;
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) fail("damaged or truncated data");
  // The bitstream's own size must be the one we allocated for.
  if (config.output.width != width || config.output.height != height) fail("frame size mismatch");
  return pixels;
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

Bitmap firstFrame(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) fail("damaged container");
  const std::uint32_t canvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t canvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  checkDimensions(canvasWidth, canvasHeight, limits);

  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) fail("no frame");
  struct IteratorGuard {
    WebPIterator* it;
    ~IteratorGuard() { WebPDemuxReleaseIterator(it); }
  } iteratorGuard{&frame};
  // The demuxer keeps every frame inside the canvas.
  checkDimensions(static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), limits);
  if (frame.x_offset < 0 || frame.y_offset < 0 ||
      static_cast<std::uint64_t>(frame.x_offset) + frame.width > canvasWidth ||
      static_cast<std::uint64_t>(frame.y_offset) + frame.height > canvasHeight) {
    fail("frame outside the canvas");
  }
  auto framePixels = decodeStill(frame.fragment.bytes, frame.fragment.size, frame.width, frame.height);

  // The first frame is drawn over a transparent canvas.
  auto canvas = detail::allocatePixels(canvasWidth, canvasHeight);
  for (int y = 0; y < frame.height; ++y) {
    const auto* from = framePixels.data() + static_cast<std::size_t>(y) * frame.width;
    auto* to = canvas.data() + (static_cast<std::size_t>(frame.y_offset) + y) * canvasWidth + frame.x_offset;
    std::copy(from, from + frame.width, to);
  }
  return Bitmap(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight), std::move(canvas));
}

}  // namespace

Bitmap decodeWebP(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) fail("damaged header");
  if (features.has_animation) return firstFrame(bytes, limits);
  if (features.width <= 0 || features.height <= 0) fail("image has no pixels");
  checkDimensions(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), limits);
  auto pixels = decodeStill(bytes.data(), bytes.size(), features.width, features.height);
  return Bitmap(features.width, features.height, std::move(pixels));
}

}  // namespace talvora::platform::image
