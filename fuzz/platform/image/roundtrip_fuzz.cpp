// Pixels the input chooses, encoded by the codec libraries' own encoders and decoded by
// ours, must come back as the premultiplied ARGB words they stand for: colour order,
// premultiplication, row order and alpha all show. Lossless forms (PNG of every colour
// kind, lossless WebP, GIF) must match to the rounding of premultiplication; JPEG at
// quality 100 within a small tolerance, on flat 16x16 blocks that its chroma subsampling
// keeps, away from the block edges.
//
// Input: [format, width, height, flags, pixel bytes...]; the pixel bytes repeat as needed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/image/image_decoder.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace {

namespace image = talvora::platform::image;
namespace fx = talvora::platform::image::testing;

using Rgba = std::array<std::uint8_t, 4>;

// What a decoder must give for a straight-alpha pixel, with its exact products kept so
// that either rounding of c * a / 255 is accepted.
struct Expected {
  std::uint8_t a;
  std::array<std::uint32_t, 3> scaled;  // c * a, for r, g, b
};

Expected expect(const Rgba& p) {
  return {p[3], {std::uint32_t{p[0]} * p[3], std::uint32_t{p[1]} * p[3], std::uint32_t{p[2]} * p[3]}};
}

bool channelNear(std::uint32_t got, std::uint32_t scaled, int tolerance) {
  const int lo = static_cast<int>(scaled / 255) - tolerance;
  const int hi = static_cast<int>((scaled + 254) / 255) + tolerance;
  return static_cast<int>(got) >= lo && static_cast<int>(got) <= hi;
}

// `blockMargin`: pixels this close to a 16x16 block edge are not compared (the decoder's
// chroma upsampling blends neighbouring blocks there).
void compare(const image::Bitmap& bitmap, const fx::RgbaImage& img, int tolerance, const char* what,
             int blockMargin = 0) {
  if (bitmap.width() != img.width || bitmap.height() != img.height) {
    std::fprintf(stderr, "%s: decoded %dx%d, encoded %dx%d\n", what, bitmap.width(), bitmap.height(), img.width,
                 img.height);
    std::abort();
  }
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const auto nearEdge = [&](int v) { return v % 16 < blockMargin || v % 16 >= 16 - blockMargin; };
      if (blockMargin > 0 && (nearEdge(x) || nearEdge(y))) continue;
      const std::uint32_t got = bitmap.pixel(x, y);
      const Expected want = expect(img.at(x, y));
      const bool ok = (got >> 24) == want.a && channelNear((got >> 16) & 0xff, want.scaled[0], tolerance) &&
                      channelNear((got >> 8) & 0xff, want.scaled[1], tolerance) &&
                      channelNear(got & 0xff, want.scaled[2], tolerance);
      if (!ok) {
        const Rgba& p = img.at(x, y);
        std::fprintf(stderr, "%s: pixel (%d,%d) rgba %u,%u,%u,%u decoded as %08x\n", what, x, y, p[0], p[1], p[2], p[3],
                     got);
        std::abort();
      }
    }
  }
}

image::Bitmap decodeOrDie(image::Bitmap (*decode)(std::span<const std::uint8_t>, const image::DecodeLimits&,
                                                  const image::DrawnSize&),
                          const std::string& bytes, const char* what) {
  try {
    return decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), {}, {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: a well-formed picture was refused: %s\n", what, e.what());
    std::abort();
  }
}

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  std::uint8_t next() { return b_.empty() ? static_cast<std::uint8_t>(i_++ * 37 + 11) : b_[i_++ % b_.size()]; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t i_ = 0;
};

void png(int w, int h, unsigned flags, Bytes& bytes) {
  static constexpr fx::PngKind kKinds[] = {fx::PngKind::Rgba8,  fx::PngKind::Rgb8,       fx::PngKind::Rgba16,
                                           fx::PngKind::Gray8,  fx::PngKind::GrayAlpha8, fx::PngKind::Gray1,
                                           fx::PngKind::Palette};
  const fx::PngKind kind = kKinds[flags % 7];
  const bool interlaced = flags & 0x80;
  fx::RgbaImage img{w, h, {}};
  std::vector<Rgba> palette;  // at most 16 colours for the palette kind
  for (int i = 0; i < w * h; ++i) {
    Rgba p{bytes.next(), bytes.next(), bytes.next(), bytes.next()};
    if (kind == fx::PngKind::Palette) {
      if (palette.size() < 16) palette.push_back(p);
      p = palette[p[0] % palette.size()];
    }
    img.pixels.push_back(p);
  }
  const std::string encoded = fx::encodePng(img, kind, interlaced);
  // What each colour kind keeps of the pixels.
  for (auto& p : img.pixels) {
    switch (kind) {
      case fx::PngKind::Rgb8: p[3] = 255; break;
      case fx::PngKind::Gray8: p = {p[0], p[0], p[0], 255}; break;
      case fx::PngKind::GrayAlpha8: p = {p[0], p[0], p[0], p[3]}; break;
      case fx::PngKind::Gray1: {
        const std::uint8_t v = p[0] >= 128 ? 255 : 0;
        p = {v, v, v, 255};
        break;
      }
      default: break;
    }
  }
  compare(decodeOrDie(image::decodePng, encoded, "png"), img, 0, "png");
}

void webp(int w, int h, Bytes& bytes) {
  fx::RgbaImage img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.pixels.push_back({bytes.next(), bytes.next(), bytes.next(), bytes.next()});
  compare(decodeOrDie(image::decodeWebP, fx::encodeWebP(img, true), "webp"), img, 0, "lossless webp");
}

void jpeg(int w, int h, unsigned flags, Bytes& bytes) {
  fx::RgbaImage img{w, h, {}};
  img.pixels.resize(static_cast<std::size_t>(w) * h);
  const int bw = (w + 15) / 16;
  std::vector<Rgba> blocks;
  for (int i = 0; i < bw * ((h + 15) / 16); ++i) blocks.push_back({bytes.next(), bytes.next(), bytes.next(), 255});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.pixels[static_cast<std::size_t>(y) * w + x] = blocks[(y / 16) * bw + x / 16];
  }
  const auto kind = flags & 1 ? fx::JpegKind::Progressive : fx::JpegKind::Baseline;
  compare(decodeOrDie(image::decodeJpeg, fx::encodeJpeg(img, kind, 100), "jpeg"), img, 8, "jpeg", 2);
}

void gif(int w, int h, unsigned flags, Bytes& bytes) {
  const std::size_t colours = std::size_t{2} << (flags % 8);  // 2..256
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (std::size_t i = 0; i < colours; ++i) palette.push_back({bytes.next(), bytes.next(), bytes.next()});
  fx::GifFrame frame{0, 0, w, h, {}, (flags & 0x10) != 0, std::nullopt, {}};
  if (flags & 0x20) frame.transparentIndex = bytes.next() % colours;
  fx::RgbaImage img{w, h, {}};
  for (int i = 0; i < w * h; ++i) {
    const std::uint8_t index = static_cast<std::uint8_t>(bytes.next() % colours);
    frame.indices.push_back(index);
    const auto& c = palette[index];
    img.pixels.push_back(frame.transparentIndex == index ? Rgba{0, 0, 0, 0} : Rgba{c[0], c[1], c[2], 255});
  }
  fx::GifLayout layout{w, h, palette, {frame}};
  compare(decodeOrDie(image::decodeGif, fx::encodeGif(layout), "gif"), img, 0, "gif");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int w = 1 + data[1] % 48;
  const int h = 1 + data[2] % 48;
  const unsigned flags = data[3];
  Bytes bytes(std::span(data + 4, size - 4));
  switch (data[0] % 4) {
    case 0: png(w, h, flags, bytes); break;
    case 1: webp(w, h, bytes); break;
    case 2: jpeg(w, h, flags, bytes); break;
    default: gif(w, h, flags, bytes); break;
  }
  return 0;
}
