/*
 * Encodes small pictures in memory, decodes them with decodeImage, and compares size, pixels or
 * the failure thrown. The expected pixels come from the same source picture through
 * premultipliedArgb, so exact formats must match bit for bit, while lossy ones go through
 * expectBlocksNear with a tolerance. Bad or oversized input goes through expectFailure, which ties
 * it to one DecodeFailure. The tests share constants and helpers but no mutable state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/image_decoder.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace talvora::platform::image {
namespace {

using namespace testing;

// Copies the pixels into a vector so that EXPECT_EQ can compare a whole picture with the
// row-by-row list that premultipliedArgb returns.
std::vector<std::uint32_t> pixelsOf(const Bitmap& bitmap) { return {bitmap.pixels().begin(), bitmap.pixels().end()}; }

// Works on its own copy, so the caller's picture keeps its alpha. The colours stay unscaled: (200,
// 100, 50, 128) becomes (200, 100, 50, 255), as in a file that stores no alpha.
RgbaImage opaqueCopy(RgbaImage img) {
  for (auto& p : img.pixels) p[3] = 255;
  return img;
}

// Red channel copied into green and blue: what a gray coding keeps.
RgbaImage grayCopy(RgbaImage img, bool keepAlpha, bool bilevel = false) {
  for (auto& p : img.pixels) {
    // The threshold has to agree with the Gray1 case in planPng: red 128 turns white, red 10
    // black. It must run before the red value is copied to the other channels.
    if (bilevel) p[0] = p[0] >= 128 ? 255 : 0;
    p[1] = p[2] = p[0];
    if (!keepAlpha) p[3] = 255;
  }
  return img;
}

TEST(DetectImageFormat, ReadsLeadingBytesOnly) {
  struct Case {
    std::string bytes;
    std::optional<ImageFormat> format;
  };
  // The size field after RIFF contains NUL bytes, so the two full RIFF headers are built with an
  // explicit length of 16; as plain literals they would end right after \x10.
  const std::vector<Case> cases = {
      {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", ImageFormat::Png},
      {"\xff\xd8\xff\xe0", ImageFormat::Jpeg},
      {"GIF87a..", ImageFormat::Gif},
      {"GIF89a..", ImageFormat::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::WebP},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},  // a RIFF file of another kind
      {"RIFF\x10\0\0\0WEB", std::nullopt},                        // cut short
      {"\x89PNG", std::nullopt},
      {"GIF90a", std::nullopt},
      {"<html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(detectImageFormat({data, c.bytes.size()}), c.format) << c.bytes;
  }
}

TEST(Bitmap, KeepsItsSizeAndSharesPixels) {
  Bitmap bitmap(2, 1, {0xff102030u, 0x80404040u});
  EXPECT_EQ(bitmap.width(), 2);
  // Stride counts bytes: 2 pixels of 4 bytes make 8, and with a single row that is also the byte
  // size.
  EXPECT_EQ(bitmap.stride(), 8);
  EXPECT_EQ(bitmap.byteSize(), 8u);
  EXPECT_EQ(bitmap.pixel(1, 0), 0x80404040u);
  Bitmap copy = bitmap;
  // A copy points at the same pixel storage. The next check uses a bitmap built separately, which
  // shows that equality goes by content and not by address.
  EXPECT_EQ(copy.data(), bitmap.data());
  EXPECT_EQ(Bitmap(2, 1, {0xff102030u, 0x80404040u}), bitmap);
  // The same two values laid out as 1x2 are another picture, so equality has to take in the size
  // as well.
  EXPECT_NE(Bitmap(1, 2, {0xff102030u, 0x80404040u}), bitmap);
  // Pixels that do not match the size make nothing.
  EXPECT_TRUE(Bitmap(3, 1, {1, 2}).empty());
  // Here the number of pixels does match the size, yet a bitmap without area still counts as
  // empty.
  EXPECT_TRUE(Bitmap(0, 0, {}).empty());
}

// Each row of the table pairs a PNG kind with what that kind is able to store of the source: no
// alpha for rgb8, red alone for the gray kinds, two levels for gray1. The rgba16 row expects the
// 8-bit picture back, because a value v is written as v * 257: 200 is stored as 0xc8c8, whose high
// byte is 200 again.
TEST(PngDecoder, EveryColourTypeBecomesPremultipliedArgb) {
  const RgbaImage sample = sampleImage();
  // Neither 11 nor 9 is a multiple of 8, the cell size of Adam7 interlacing, so the passes end in
  // partial cells at the right and bottom edges.
  const RgbaImage pattern = patternImage(11, 9, true);
  struct Case {
    const char* name;
    RgbaImage source;
    PngKind kind;
    bool interlaced;
    RgbaImage expected;
  };
  const std::vector<Case> cases = {
      {"rgba8", sample, PngKind::Rgba8, false, sample},
      {"rgb8", sample, PngKind::Rgb8, false, opaqueCopy(sample)},
      {"rgba16", sample, PngKind::Rgba16, false, sample},
      {"gray8", sample, PngKind::Gray8, false, grayCopy(sample, false)},
      {"gray-alpha8", sample, PngKind::GrayAlpha8, false, grayCopy(sample, true)},
      {"gray1", sample, PngKind::Gray1, false, grayCopy(sample, false, true)},
      {"palette with transparency", sample, PngKind::Palette, false, sample},
      {"interlaced", pattern, PngKind::Rgba8, true, pattern},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bitmap = decodeImage(encodePng(c.source, c.kind, c.interlaced));
    // A fatal check on the size comes first, so the pixel lists are compared only for pictures of
    // the same shape.
    ASSERT_EQ(bitmap.width(), c.expected.width);
    ASSERT_EQ(bitmap.height(), c.expected.height);
    EXPECT_EQ(pixelsOf(bitmap), premultipliedArgb(c.expected));
  }
}

TEST(PngDecoder, HalfTransparentPixelIsPremultiplied) {
  const Bitmap bitmap = decodeImage(encodePng(sampleImage()));
  // Each colour is (c * 128 + 127) / 255 in whole numbers: 200 gives 100 (0x64), 100 gives 50
  // (0x32) and 50 gives 25 (0x19).
  EXPECT_EQ(bitmap.pixel(0, 1), 0x80643219u);  // (200, 100, 50) at alpha 128
  EXPECT_EQ(bitmap.pixel(1, 1), 0u);           // colour under alpha 0 is gone
  EXPECT_EQ(bitmap.pixel(2, 2), 0x40400040u);  // (255, 0, 255) at alpha 64
}

// Lossy coders blur the seam between the two blocks; compare away from it.
void expectBlocksNear(const Bitmap& bitmap, const RgbaImage& expected, int tolerance) {
  // A fatal assertion leaves this helper but not the test that called it: the pixel loop is
  // skipped and the caller goes on to its next case.
  ASSERT_EQ(bitmap.width(), expected.width);
  ASSERT_EQ(bitmap.height(), expected.height);
  const auto want = premultipliedArgb(expected);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      // The colour changes between x = 15 and x = 16, so four columns on either side, 12 to 19,
      // are left out.
      if (x >= 12 && x < 20) continue;
      const std::uint32_t got = bitmap.pixel(x, y);
      const std::uint32_t exp = want[static_cast<std::size_t>(y) * expected.width + x];
      // The channels are taken apart as alpha, red, green, blue. On the packed value, a difference
      // of one in red would already count as 65536.
      for (int shift : {24, 16, 8, 0}) {
        const int a = static_cast<int>((got >> shift) & 0xff);
        const int b = static_cast<int>((exp >> shift) & 0xff);
        ASSERT_NEAR(a, b, tolerance) << "pixel " << x << "," << y << " shift " << shift;
      }
    }
  }
}

TEST(JpegDecoder, DecodesBaselineProgressiveGrayAndAdobeCmyk) {
  const RgbaImage blocks = twoBlockImage();
  struct Case {
    const char* name;
    JpegKind kind;
    RgbaImage expected;
  };
  // The gray file holds one channel, filled from red, so its two blocks are expected as gray 220
  // and gray 20. The other kinds should give back the source colours.
  const std::vector<Case> cases = {
      {"baseline", JpegKind::Baseline, blocks},
      {"progressive", JpegKind::Progressive, blocks},
      {"gray", JpegKind::Gray, grayCopy(blocks, false)},
      {"adobe cmyk", JpegKind::AdobeCmyk, blocks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectBlocksNear(decodeImage(encodeJpeg(blocks, c.kind)), c.expected, 6);
  }
}

TEST(WebPDecoder, DecodesLosslessAndLossyStills) {
  const RgbaImage sample = sampleImage();
  // Exact equality holds even for the pixel with alpha 0: premultiplying turns it into 0, whatever
  // colour the encoder kept beneath it.
  EXPECT_EQ(pixelsOf(decodeImage(encodeWebP(sample, true))), premultipliedArgb(sample));
  expectBlocksNear(decodeImage(encodeWebP(twoBlockImage(), false)), twoBlockImage(), 8);
}

TEST(WebPDecoder, AnimationGivesItsFirstFrameOnTheCanvas) {
  const RgbaImage first = patternImage(4, 2, false);
  // This frame would cover the canvas from (0, 0) to (3, 2). If the decoder went on to it, the
  // corner that must stay 0 would show colours.
  const RgbaImage second = opaqueCopy(sampleImage());
  // The offsets are even because WebP stores frame positions in units of two pixels.
  const Bitmap bitmap = decodeImage(encodeAnimatedWebP(8, 6, {{first, 2, 2}, {second, 0, 0}}));
  ASSERT_EQ(bitmap.width(), 8);
  ASSERT_EQ(bitmap.height(), 6);
  const auto want = premultipliedArgb(first);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 4;
      // The frame is 4 wide and starts at (2, 2), so canvas pixel (3, 2) is its pixel (1, 0),
      // want[1]. Canvas outside the frame must be fully transparent.
      const std::uint32_t expected = inside ? want[static_cast<std::size_t>(y - 2) * 4 + (x - 2)] : 0u;
      EXPECT_EQ(bitmap.pixel(x, y), expected) << x << "," << y;
    }
  }
}

// Four entries, because GIF colour tables hold a power of two. The tests below count on index 1
// being red, 2 green and 3 blue.
const std::vector<std::array<std::uint8_t, 3>> kPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

TEST(GifDecoder, FirstFrameWithTransparencyAndOffsetOnItsScreen) {
  GifLayout layout{5, 4, kPalette, {}};
  // 3x2 at (1, 1); index 0 is transparent.
  layout.frames.push_back({1, 1, 3, 2, {1, 2, 0, 3, 3, 1}, false, 0, {}});
  // A second frame paints the full screen green, so any trace of it in the result would be plain
  // to see.
  layout.frames.push_back({0, 0, 5, 4, std::vector<std::uint8_t>(20, 2), false, std::nullopt, {}});
  const Bitmap bitmap = decodeImage(encodeGif(layout));
  ASSERT_EQ(bitmap.width(), 5);
  ASSERT_EQ(bitmap.height(), 4);
  const std::uint32_t red = opaque(255, 0, 0), green = opaque(0, 255, 0), blue = opaque(0, 0, 255);
  // The frame rows 1, 2, 0 and 3, 3, 1 start at column 1 of screen rows 1 and 2. Index 0 leaves a
  // hole at (3, 1) with value 0; drawn as the palette's black it would be 0xff000000.
  const std::vector<std::uint32_t> expected = {
      0, 0,    0,     0,   0,  //
      0, red,  green, 0,   0,  //
      0, blue, blue,  red, 0,  //
      0, 0,    0,     0,   0,
  };
  EXPECT_EQ(pixelsOf(bitmap), expected);
}

TEST(GifDecoder, InterlacedRowsLandInOrderAndLocalPaletteWins) {
  // With ten rows the four interlace passes store rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
  // 9, so a decoder that ignored the flag would show row 8 in second place.
  GifLayout layout{1, 10, kPalette, {}};
  GifFrame frame{0,
                 0,
                 1,
                 10,
                 {},
                 true,
                 std::nullopt,
                 {{0, 0, 0},
                  {1, 1, 1},
                  {2, 2, 2},
                  {3, 3, 3},
                  {4, 4, 4},
                  {5, 5, 5},
                  {6, 6, 6},
                  {7, 7, 7},
                  {8, 8, 8},
                  {9, 9, 9},
                  {10, 10, 10},
                  {11, 11, 11},
                  {12, 12, 12},
                  {13, 13, 13},
                  {14, 14, 14},
                  {15, 15, 15}}};
  // Each row holds its own number as its index, and the local table maps index n to gray n, so a
  // decoded row tells where it came from. The global table has four entries and could not serve
  // indices 4 to 9. The rows are listed from top to bottom; encodeGif puts them in pass order.
  for (std::uint8_t y = 0; y < 10; ++y) frame.indices.push_back(y);
  layout.frames.push_back(frame);
  const Bitmap bitmap = decodeImage(encodeGif(layout));
  for (int y = 0; y < 10; ++y) {
    const auto v = static_cast<std::uint8_t>(y);
    EXPECT_EQ(bitmap.pixel(0, y), opaque(v, v, v)) << y;
  }
}

TEST(GifDecoder, ScreenTooSmallForTheFrameGrowsToHoldIt) {
  // The screen claims 0x0, while the frame reaches to 1 + 2 = 3 columns and 0 + 1 = 1 row, which
  // becomes the expected size.
  GifLayout layout{0, 0, kPalette, {}};
  layout.frames.push_back({1, 0, 2, 1, {1, 3}, false, std::nullopt, {}});
  const Bitmap bitmap = decodeImage(encodeGif(layout));
  ASSERT_EQ(bitmap.width(), 3);
  ASSERT_EQ(bitmap.height(), 1);
  // Column 0 lies left of the frame and stays transparent.
  EXPECT_EQ(pixelsOf(bitmap), (std::vector<std::uint32_t>{0, opaque(255, 0, 0), opaque(0, 0, 255)}));
}

struct Encoded {
  const char* name;
  std::string bytes;
};

// Encodes one size in each container. The GIF does not carry the colours of img: it is filled with
// index 1, which is enough because the callers look at sizes and failures, not at pixels.
std::vector<Encoded> everyFormat(const RgbaImage& img) {
  GifLayout gif{img.width, img.height, kPalette, {}};
  gif.frames.push_back({0,
                        0,
                        img.width,
                        img.height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(img.width * img.height), 1),
                        false,
                        std::nullopt,
                        {}});
  return {{"png", encodePng(img)},
          {"jpeg", encodeJpeg(img)},
          {"webp", encodeWebP(img)},
          {"animated webp", encodeAnimatedWebP(img.width, img.height, {{img, 0, 0}})},
          {"gif", encodeGif(gif)}};
}

// Passes only when decodeImage throws ImageDecodeError with the given failure. An exception of
// another type is not caught here and fails the test, so errors of the underlying libraries have
// to arrive translated.
void expectFailure(const std::string& bytes, DecodeFailure failure, const DecodeLimits& limits = {}) {
  try {
    decodeImage(bytes, limits);
    ADD_FAILURE() << "decoded";
  } catch (const ImageDecodeError& e) {
    EXPECT_EQ(e.failure(), failure) << e.what();
  }
}

TEST(ImageDecoder, SizesBeyondTheLimitsAreRefusedInEveryFormat) {
  const RgbaImage img = patternImage(40, 30, false);
  for (const auto& encoded : everyFormat(img)) {
    SCOPED_TRACE(encoded.name);
    expectFailure(encoded.bytes, DecodeFailure::TooLarge, {.maxDimension = 39});
    // Both sides are within 40, so the refusal can come only from the pixel count: 1200 against a
    // limit of 1199.
    expectFailure(encoded.bytes, DecodeFailure::TooLarge, {.maxDimension = 40, .maxPixels = 40 * 30 - 1});
    // Limits are inclusive: a picture that exactly reaches both of them still decodes.
    EXPECT_EQ(decodeImage(encoded.bytes, {.maxDimension = 40, .maxPixels = 40 * 30}).width(), 40);
  }
}

TEST(ImageDecoder, HostileHeaderSizesAreRefusedBeforeAllocating) {
  // A GIF of a few bytes whose screen claims 65535 x 65535.
  GifLayout gif{65535, 65535, kPalette, {}};
  // The frame itself is a single pixel, which leaves the claimed screen as the reason for the
  // refusal. No limits are passed, so the defaults have to catch it.
  gif.frames.push_back({0, 0, 1, 1, {1}, false, std::nullopt, {}});
  expectFailure(encodeGif(gif), DecodeFailure::TooLarge);

  // A PNG header naming 1,000,000 x 1,000,000 (libpng's own ceiling), then nothing.
  std::string png = encodePng(sampleImage());
  // Writes the highest byte first, as PNG stores its numbers: 1,000,000 is 0x000f4240 and goes in
  // as 00, 0f, 42, 40.
  const auto setBigEndian = [&png](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  // The signature takes 8 bytes, the chunk length 4 and the chunk type 4, which puts the width at
  // 16 and the height at 20.
  setBigEndian(16, 1'000'000);
  setBigEndian(20, 1'000'000);
  // The header's checksum covers the type and the data (bytes 12 to 28).
  std::uint32_t crc = 0xffffffffu;
  // These are 17 bytes, 4 of type and 13 of header data; the stored checksum starts at 29.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<std::uint8_t>(png[i]);
    // One CRC-32 step per bit: 0u - (crc & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is mixed in only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  // PNG stores the complement of the running value. With a stale checksum the header would count
  // as damaged, and the size limit would not be what is tested.
  setBigEndian(29, ~crc);
  expectFailure(png, DecodeFailure::TooLarge);
}

TEST(ImageDecoder, DamagedAndTruncatedDataFailsInEveryFormat) {
  const RgbaImage img = patternImage(24, 20, true);
  for (const auto& encoded : everyFormat(img)) {
    SCOPED_TRACE(encoded.name);
    // Cut in the middle of the pixel data, and cut just after the header.
    expectFailure(encoded.bytes.substr(0, encoded.bytes.size() * 2 / 3), DecodeFailure::Malformed);
    // Sixteen bytes still hold a full signature, so the format is recognised and the failure is
    // Malformed, not UnknownFormat.
    expectFailure(encoded.bytes.substr(0, 16), DecodeFailure::Malformed);
    // The leading bytes alone.
    const auto format =
        detectImageFormat({reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()), encoded.bytes.size()});
    ASSERT_TRUE(format);
    // Twelve bytes cover the longest signature here, RIFF, size and WEBP, so the filler after them
    // reaches the decoder of that format.
    std::string garbage = encoded.bytes.substr(0, 12) + std::string(200, '\x5a');
    expectFailure(garbage, DecodeFailure::Malformed);
  }
  expectFailure("definitely not a picture", DecodeFailure::UnknownFormat);
  // Empty input has no leading bytes to recognise, so it counts as an unknown format and not as a
  // damaged file.
  expectFailure("", DecodeFailure::UnknownFormat);
}

TEST(PngDecoder, ChecksumMismatchInPixelDataFails) {
  std::string png = encodePng(patternImage(16, 16, false));
  const auto idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The chunk data begins 4 bytes after the name, so this flips one bit in its seventh byte,
  // beyond the two-byte zlib header. A single flipped bit always changes a CRC-32.
  png[idat + 10] = static_cast<char>(png[idat + 10] ^ 0x40);
  expectFailure(png, DecodeFailure::Malformed);
}

TEST(GifDecoder, FileWithoutColourTableOrImageFails) {
  // Encoded with a local table, which is then cut out of the image descriptor.
  GifLayout noTable{2, 1, {}, {}};
  noTable.frames.push_back({0, 0, 2, 1, {0, 1}, false, std::nullopt, kPalette});
  std::string bytes = encodeGif(noTable);
  // The signature takes 6 bytes and the screen descriptor 7.
  const std::size_t descriptor = 13;  // right after the screen, which has no table
  // The edits below rest on fixed offsets. If the encoder put anything before the image
  // descriptor, these assertions would stop the test before the wrong bytes are cut.
  ASSERT_EQ(bytes[descriptor], ',');
  ASSERT_EQ(bytes[descriptor + 9] & 0x80, 0x80);
  // The flags byte follows the separator and four two-byte fields. Clearing it removes the mark
  // for a local table, and the 12 table bytes must go as well, or they would be read as image
  // data.
  bytes[descriptor + 9] = 0;
  bytes.erase(descriptor + 10, kPalette.size() * 3);
  expectFailure(bytes, DecodeFailure::Malformed);
  // The opposite case: a colour table is present, but there is no image to draw with it.
  expectFailure(encodeGif(GifLayout{2, 1, kPalette, {}}), DecodeFailure::Malformed);
}

// Compares channel by channel, and a difference equal to the tolerance still passes. The casts to
// int matter: 30 - 40 in unsigned arithmetic would wrap to a huge number.
bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {24, 16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
      return false;
  }
  return true;
}

// Two halves, red on the left and blue on the right, as each format stores them.
RgbaImage halves(int width, int height) {
  RgbaImage img{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      img.pixels.push_back(x < width / 2 ? std::array<std::uint8_t, 4>{220, 40, 30, 255}
                                         : std::array<std::uint8_t, 4>{20, 60, 200, 255});
    }
  }
  return img;
}

// The same picture as halves, in palette form: index 1 is the red and 3 the blue. Entries 0 and 2
// go unused and bring the table to four, a power of two.
GifLayout gifHalves(int width, int height, bool interlaced) {
  GifFrame frame{0, 0, width, height, {}, interlaced, std::nullopt, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) frame.indices.push_back(x < width / 2 ? 1 : 3);
  }
  return {width, height, {{0, 0, 0}, {220, 40, 30}, {0, 0, 0}, {20, 60, 200}}, {frame}};
}

TEST(ImageDecoder, EveryFormatDecodesToTheSizeItIsDrawnAt) {
  const RgbaImage picture = halves(256, 128);
  const std::vector<std::pair<const char*, std::string>> files = {
      {"PNG", encodePng(picture)},
      {"interlaced PNG", encodePng(picture, PngKind::Rgba8, true)},
      {"JPEG", encodeJpeg(picture)},
      {"WebP", encodeWebP(picture, true)},
      {"lossy WebP", encodeWebP(picture, false)},
      {"animated WebP", encodeAnimatedWebP(256, 128, {{picture, 0, 0}, {picture, 0, 0}})},
      {"GIF", encodeGif(gifHalves(256, 128, false))},
      {"interlaced GIF", encodeGif(gifHalves(256, 128, true))},
  };
  struct Size {
    DrawnSize drawn;
    PixelSize decoded;
  };
  // Fitting takes the smaller ratio and covering the larger: for 256x128 in a 64x64 box these are
  // 1/4 and 1/2, giving 64x32 and 128x64. A side of 0 sets no bound, so height 16 alone gives 1/8.
  // In the last row 3/256 of 128 is 1.5, which rounds up to 2.
  const std::vector<Size> sizes = {
      {{}, {256, 128}},                 // its own size
      {{64, 64, false}, {64, 32}},      // fitted into the box
      {{64, 64, true}, {128, 64}},      // covering the box
      {{0, 16, false}, {32, 16}},       // bounded by one side only
      {{1000, 900, true}, {256, 128}},  // never enlarged
      {{3, 3, false}, {3, 2}},
  };
  const std::uint32_t red = opaque(220, 40, 30), blue = opaque(20, 60, 200);
  for (const auto& [name, file] : files) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.drawn.width) + "x" +
                   std::to_string(size.drawn.height) + (size.drawn.cover ? " covering" : ""));
      const Bitmap bitmap = decodeImage(file, {}, size.drawn);
      // The extra parentheses keep the macro from splitting its argument at the comma inside the
      // braces. The check is fatal because the pixel reads below rely on the size.
      ASSERT_EQ((PixelSize{bitmap.width(), bitmap.height()}), size.decoded);
      const int w = bitmap.width(), h = bitmap.height();
      // The outermost pixels of the middle row are checked because they stay clear of the seam: at
      // a width of 3, the middle pixel mixes both colours while the outer two remain pure.
      EXPECT_TRUE(near(bitmap.pixel(0, h / 2), red, 10)) << std::hex << bitmap.pixel(0, h / 2);
      EXPECT_TRUE(near(bitmap.pixel(w - 1, h / 2), blue, 10)) << std::hex << bitmap.pixel(w - 1, h / 2);
    }
  }
}

TEST(ImageDecoder, AShrunkPictureAveragesWhatFallsInEachPixel) {
  // Single black and white pixels in a checkerboard: each pixel of the result is their mean.
  RgbaImage board{64, 64, {}};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t v = (x + y) % 2 ? 255 : 0;
      board.pixels.push_back({v, v, v, 255});
    }
  }
  for (const bool interlaced : {false, true}) {
    const Bitmap bitmap = decodeImage(encodePng(board, PngKind::Rgba8, interlaced), {}, {8, 8, false});
    ASSERT_EQ(bitmap.width(), 8);
    // Each result pixel covers 8x8 source pixels, 32 black and 32 white, with a mean of 127.5 that
    // rounds to 128 (0x80). Picking single source pixels would give 0x00 or 0xff instead.
    for (std::uint32_t p : bitmap.pixels()) EXPECT_EQ(p, 0xff808080u) << interlaced;
  }
}

}  // namespace
}  // namespace talvora::platform::image
