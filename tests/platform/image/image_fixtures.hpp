#pragma once
// Pictures for the tests, encoded here with the codec libraries' own encoders, so every
// fixture is small, made on the spot and says in code what it holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvora::platform::image::testing {

// Straight-alpha RGBA, row by row.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::array<std::uint8_t, 4>> pixels;

  const std::array<std::uint8_t, 4>& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A 4x3 picture with opaque, half-transparent and fully transparent pixels.
RgbaImage sampleImage();
// width x height, every pixel different; alpha 255 unless `withAlpha`.
RgbaImage patternImage(int width, int height, bool withAlpha);
// Two solid halves (left colour, right colour) in 16x16 blocks, kind to lossy coders.
RgbaImage twoBlockImage();

// The premultiplied ARGB words a decoder must give for img.
std::vector<std::uint32_t> premultipliedArgb(const RgbaImage& img);

enum class PngKind { Rgba8, Rgb8, Rgba16, Gray8, GrayAlpha8, Gray1, Palette };
// Gray kinds take the red channel; Gray1 takes red >= 128; Rgb8 drops alpha; Palette keeps
// alpha through a transparency chunk (at most 256 distinct pixels).
std::string encodePng(const RgbaImage& img, PngKind kind = PngKind::Rgba8, bool interlaced = false);
// A picture of one colour, black or white, a bit a pixel: a few kilobytes however large.
std::string encodeSolidGray1Png(int width, int height, bool white);

enum class JpegKind { Baseline, Progressive, Gray, AdobeCmyk };
// AdobeCmyk stores inverted CMYK from the RGB values, as photo editors write it.
std::string encodeJpeg(const RgbaImage& img, JpegKind kind = JpegKind::Baseline, int quality = 95);

std::string encodeWebP(const RgbaImage& img, bool lossless = true);

struct WebPFrame {
  RgbaImage image;
  int x = 0;  // even
  int y = 0;  // even
};
std::string encodeAnimatedWebP(int canvasWidth, int canvasHeight, const std::vector<WebPFrame>& frames);

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width * height, row by row
  bool interlaced = false;
  std::optional<int> transparentIndex;
  std::vector<std::array<std::uint8_t, 3>> localPalette;  // empty: the global one
};
struct GifLayout {
  int screenWidth = 0;
  int screenHeight = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // a power of two in size, or empty
  std::vector<GifFrame> frames;
};
std::string encodeGif(const GifLayout& layout);

// ARGB word of an opaque colour.
constexpr std::uint32_t opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xff000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

}  // namespace talvora::platform::image::testing
