// Writes a small seed corpus for the decoder targets, one folder per format, made with
// the codec libraries' encoders (the same fixtures the tests use).
// Usage: make_image_seeds <directory>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/platform/image/image_fixtures.hpp"

namespace fs = std::filesystem;
using namespace talvora::platform::image::testing;

namespace {

// Creates missing parent folders too, and an existing file of the same name is replaced, so a
// second run refreshes the corpus in place.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  // Binary mode keeps newline translation on some platforms from altering the encoded bytes.
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_image_seeds <directory>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const RgbaImage sample = sampleImage();
  // Neither 17 nor 13 is a multiple of 8, so the JPEG seeds end in partly filled blocks.
  const RgbaImage pattern = patternImage(17, 13, true);

  // Runs on across both loops: the seven PNG kinds take seed0 to seed6, the four JPEG kinds seed7
  // to seed10.
  int n = 0;
  for (PngKind kind : {PngKind::Rgba8, PngKind::Rgb8, PngKind::Rgba16, PngKind::Gray8, PngKind::GrayAlpha8,
                       PngKind::Gray1, PngKind::Palette}) {
    put(root / "png", "seed" + std::to_string(n++), encodePng(sample, kind));
  }
  put(root / "png", "interlaced", encodePng(pattern, PngKind::Rgba8, true));

  for (JpegKind kind : {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Gray, JpegKind::AdobeCmyk}) {
    put(root / "jpeg", "seed" + std::to_string(n++), encodeJpeg(pattern, kind, 80));
  }

  put(root / "webp", "lossless", encodeWebP(pattern, true));
  put(root / "webp", "lossy", encodeWebP(pattern, false));
  put(root / "webp", "animated", encodeAnimatedWebP(20, 16, {{sample, 2, 2}, {pattern, 0, 0}}));

  const std::vector<std::array<std::uint8_t, 3>> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  GifLayout gif{6, 5, palette, {}};
  // Six indices fill the 3x2 frame set at (1, 1); index 0 is its transparent one, so the third
  // pixel shows what lies beneath.
  gif.frames.push_back({1, 1, 3, 2, {1, 2, 0, 3, 3, 1}, false, 0, {}});
  gif.frames.push_back({0, 0, 6, 5, std::vector<std::uint8_t>(30, 2), true, std::nullopt, palette});
  put(root / "gif", "animated", encodeGif(gif));
  GifLayout still{9, 9, palette, {}};
  std::vector<std::uint8_t> indices;
  // Modulo 4 stays inside the four-colour palette, and as 9 % 4 is 1, each row starts one colour
  // later, so misplaced interlaced rows would show.
  for (int i = 0; i < 81; ++i) indices.push_back(static_cast<std::uint8_t>(i % 4));
  still.frames.push_back({0, 0, 9, 9, indices, true, std::nullopt, {}});
  put(root / "gif", "interlaced", encodeGif(still));
  return 0;
}
