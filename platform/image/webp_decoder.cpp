// WebP through libwebp; an animated file gives its first frame placed on its canvas.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "platform/image/detail/library_on_demand.hpp"
#include "platform/image/detail/pixels.hpp"
#include "platform/image/detail/row_downscaler.hpp"
#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image {

namespace {

// The header's inline helpers call these with the version the code was built against.
struct WebPFunctions {
  decltype(&::WebPGetFeaturesInternal) GetFeaturesInternal = nullptr;
  decltype(&::WebPInitDecoderConfigInternal) InitDecoderConfigInternal = nullptr;
  decltype(&::WebPDecode) Decode = nullptr;
  decltype(&::WebPFreeDecBuffer) FreeDecBuffer = nullptr;
  decltype(&::WebPDemuxInternal) DemuxInternal = nullptr;
  decltype(&::WebPDemuxGetI) DemuxGetI = nullptr;
  decltype(&::WebPDemuxGetFrame) DemuxGetFrame = nullptr;
  decltype(&::WebPDemuxReleaseIterator) DemuxReleaseIterator = nullptr;
  decltype(&::WebPDemuxDelete) DemuxDelete = nullptr;
};

// The decoder entry points come from the library passed in, the demuxer ones from a second library
// opened here. A function used anywhere below needs both a field in the table and a binding here,
// since a field left unbound stays null.
void bindWebP(WebPFunctions& f, const base::SharedLibrary& library) {
  library.bind(f.GetFeaturesInternal, "WebPGetFeaturesInternal");
  library.bind(f.InitDecoderConfigInternal, "WebPInitDecoderConfigInternal");
  library.bind(f.Decode, "WebPDecode");
  library.bind(f.FreeDecBuffer, "WebPFreeDecBuffer");
  // The demuxer is a library of its own over the decoder.
  const auto demux = base::SharedLibrary::open("libwebpdemux.so.2");
  demux.bind(f.DemuxInternal, "WebPDemuxInternal");
  demux.bind(f.DemuxGetI, "WebPDemuxGetI");
  demux.bind(f.DemuxGetFrame, "WebPDemuxGetFrame");
  demux.bind(f.DemuxReleaseIterator, "WebPDemuxReleaseIterator");
  demux.bind(f.DemuxDelete, "WebPDemuxDelete");
}

// Loaded when the first WebP is decoded.
const WebPFunctions& webpFunctions() {
  // A function-local static, so it is constructed once even when several threads decode their
  // first WebP together, and later calls share the same table.
  static const detail::LibraryOnDemand<WebPFunctions> library("libwebp.so.7", bindWebP);
  return detail::codecFunctions(library, "WebP");
}

[[noreturn]] void fail(const char* what) {
  throw ImageDecodeError(DecodeFailure::Malformed, std::string("WebP: ") + what);
}

// Decodes one still bitstream of the given size straight into premultiplied words, scaled
// by the decoder to size.
std::vector<std::uint32_t> decodeStill(const WebPFunctions& webp, const std::uint8_t* data, std::size_t size, int width,
                                       int height, PixelSize to) {
  // Allocated at the target size, not the source size: a 4000x3000 picture wanted at 1000x750
  // needs 750,000 words here instead of 12 million.
  std::vector<std::uint32_t> pixels =
      detail::allocatePixels(static_cast<std::uint64_t>(to.width), static_cast<std::uint64_t>(to.height));
  WebPDecoderConfig config;
  // This fills the whole config with defaults, so it has to run before the options and output
  // fields are set. It returns zero when the library's ABI does not match the headers.
  if (!webp.InitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) fail("library version mismatch");
  if (to.width != width || to.height != height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = to.width;
    config.options.scaled_height = to.height;
  }
  // bgrA and Argb are the premultiplied byte orders of a native ARGB word.
  config.output.colorspace = std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;
  // libwebp writes straight into the vector and does not own it, so freeing the output buffer
  // below leaves the pixels intact.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(pixels.data());
  // Stride and size are in bytes, four per pixel: a width of 100 gives a stride of 400. The size
  // lets libwebp refuse output that would not fit the vector.
  config.output.u.RGBA.stride = to.width * 4;
  config.output.u.RGBA.size = pixels.size() * 4;
  const VP8StatusCode status = webp.Decode(data, size, &config);
  // Released before the status is looked at, so that the failure path, which throws, releases it
  // too.
  webp.FreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) fail("damaged or truncated data");
  // The bitstream's own size must be the one we allocated for.
  if (config.output.width != to.width || config.output.height != to.height) fail("frame size mismatch");
  return pixels;
}

// The delete function is known only at run time, so the deleter carries the table. The table must
// outlive the demuxer, which the static one does.
struct DemuxDeleter {
  const WebPFunctions* webp;
  void operator()(WebPDemuxer* demux) const { webp->DemuxDelete(demux); }
};

Bitmap firstFrame(const WebPFunctions& webp, std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                  const DrawnSize& drawn) {
  // A view without a copy: the demuxer and the frame's fragment point into these bytes, so they
  // must stay alive until the function is done with both.
  WebPData data{bytes.data(), bytes.size()};
  // The zero refuses partial data: a file cut short gives null rather than a demuxer over the
  // frames that did arrive.
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(webp.DemuxInternal(&data, 0, nullptr, WEBP_DEMUX_ABI_VERSION),
                                                   DemuxDeleter{&webp});
  if (!demux) fail("damaged container");
  const std::uint32_t canvasWidth = webp.DemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t canvasHeight = webp.DemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  checkDimensions(canvasWidth, canvasHeight, limits);

  WebPIterator frame;
  // Frames are numbered from 1; 0 would ask for the last one.
  if (!webp.DemuxGetFrame(demux.get(), 1, &frame)) fail("no frame");
  // The checks and the decoding below can throw, so the iterator is released by a destructor.
  // Declared after the demuxer, the guard is destroyed first, while the demuxer still exists.
  struct IteratorGuard {
    const WebPFunctions& webp;
    WebPIterator* it;
    ~IteratorGuard() { webp.DemuxReleaseIterator(it); }
  } iteratorGuard{webp, &frame};
  // The demuxer keeps every frame inside the canvas.
  checkDimensions(static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), limits);
  // The row copy below relies on this check to stay inside the canvas. Sums are taken in 64 bits
  // so they cannot wrap; on a canvas 100 wide, an offset of 60 with a width of 50 gives 110 and is
  // refused.
  if (frame.x_offset < 0 || frame.y_offset < 0 ||
      static_cast<std::uint64_t>(frame.x_offset) + frame.width > canvasWidth ||
      static_cast<std::uint64_t>(frame.y_offset) + frame.height > canvasHeight) {
    fail("frame outside the canvas");
  }
  // Decoded unscaled, because the frame's offsets count full-size canvas pixels; any downscaling
  // happens after placement.
  auto framePixels = decodeStill(webp, frame.fragment.bytes, frame.fragment.size, frame.width, frame.height,
                                 {frame.width, frame.height});

  // The first frame is drawn over a transparent canvas.
  auto canvas = detail::allocatePixels(canvasWidth, canvasHeight);
  for (int y = 0; y < frame.height; ++y) {
    const auto* from = framePixels.data() + static_cast<std::size_t>(y) * frame.width;
    // With a canvas 100 wide and a frame at (10, 5), row 2 of the frame starts at (5 + 2) * 100 +
    // 10 = 710.
    auto* to = canvas.data() + (static_cast<std::size_t>(frame.y_offset) + y) * canvasWidth + frame.x_offset;
    std::copy(from, from + frame.width, to);
  }
  framePixels = {};
  // The canvas is held whole while the frame is placed on it.
  const int cw = static_cast<int>(canvasWidth), ch = static_cast<int>(canvasHeight);
  const PixelSize size = decodedSize(cw, ch, drawn);
  // At full size the canvas itself becomes the bitmap's pixels, with no scaling pass.
  if (size == PixelSize{cw, ch}) return Bitmap(cw, ch, std::move(canvas));
  detail::RowDownscaler scaler(cw, ch, size.width, size.height);
  for (int y = 0; y < ch; ++y) scaler.addRow(canvas.data() + static_cast<std::size_t>(y) * canvasWidth);
  return Bitmap(size.width, size.height, scaler.take());
}

}  // namespace

// Reads the header first to choose a path. A still picture is scaled by libwebp while decoding, so
// no full-size pixel buffer is allocated here; an animated one goes through the demuxer and a
// whole canvas.
Bitmap decodeWebP(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, const DrawnSize& drawn) {
  const WebPFunctions& webp = webpFunctions();
  WebPBitstreamFeatures features;
  if (webp.GetFeaturesInternal(bytes.data(), bytes.size(), &features, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) {
    fail("damaged header");
  }
  if (features.has_animation) return firstFrame(webp, bytes, limits, drawn);
  // Must precede the casts below, which would turn a negative size into a huge unsigned one.
  if (features.width <= 0 || features.height <= 0) fail("image has no pixels");
  checkDimensions(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), limits);
  const PixelSize size = decodedSize(features.width, features.height, drawn);
  auto pixels = decodeStill(webp, bytes.data(), bytes.size(), features.width, features.height, size);
  return Bitmap(size.width, size.height, std::move(pixels));
}

}  // namespace talvora::platform::image
