// Pictures read from PNG bytes hold the very pixels cairo's own reader makes of them, for
// every colour type, depth and interlacing, large pictures (in memory of their own) too.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/ui/draw/image_bitmap.hpp"

namespace talvora::ui {
namespace {

struct Written {
  std::string bytes;
};

// libpng calls this for each piece of output, so the bytes are appended. The target is the pointer
// handed to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, std::size_t length) {
  static_cast<Written*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), length);
}

// A PNG of the given kind whose samples run through every value.
std::string encode(int width, int height, int colorType, int depth, bool interlaced, bool transparentColour) {
  Written out;
  // No error functions are given and no jump point is set, so an error raised by libpng ends the
  // process. Callers must pass a colour type and depth that PNG allows together.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, width, height, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    png_byte alphas[256];
    for (int i = 0; i < 256; ++i) {
      // The casts wrap modulo 256, which spreads the entries: for i = 40 blue is 280, stored as
      // 24, and for i = 100 the alpha below is 300, stored as 44.
      palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
      alphas[i] = static_cast<png_byte>(i * 3);
    }
    // A palette may not hold more entries than its depth can address, so depth 2 writes just the
    // first four.
    png_set_PLTE(png, info, palette, 1 << depth);
    if (transparentColour) png_set_tRNS(png, info, alphas, 1 << depth, nullptr);
  } else if (transparentColour) {
    png_color_16 colour{};
    // Grey pictures use the grey level 3, RGB ones the colour (3, 0, 0), as green and blue stay
    // zero. The level must fit the depth, which 3 does from two bits up.
    colour.gray = colour.red = 3;
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  // Writes the header chunks, so the palette and transparency have to be set before this point.
  png_write_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_byte> row(rowBytes);
  // Seven passes for Adam7, otherwise one. Every pass is given all the rows at full width and
  // libpng picks the pixels it needs, so a row must have the same content each time; it depends on
  // its position alone.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      for (std::size_t i = 0; i < rowBytes; ++i)
        row[i] = static_cast<png_byte>((i * 37 + static_cast<std::size_t>(y) * 11) & 0xff);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

struct Reader {
  const std::string* bytes;
  std::size_t at = 0;
};

// Hands cairo the next bytes and moves on. The position never passes the end, so the subtraction
// cannot wrap; a request for more than is left fails without copying anything.
cairo_status_t readFrom(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

void expectAsCairoReadsIt(const std::string& png, const std::string& what) {
  Reader reader{&png};
  cairo_surface_t* expected = cairo_image_surface_create_from_png_stream(readFrom, &reader);
  ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << what;
  const ImageBitmap decoded =
      ImageBitmap::fromPngBytes(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_FALSE(decoded.empty()) << what;
  cairo_surface_t* got = decoded.surface();
  // The format tells whether the picture has an alpha channel, which equal bytes alone would not
  // show.
  EXPECT_EQ(cairo_image_surface_get_format(got), cairo_image_surface_get_format(expected)) << what;
  const int width = cairo_image_surface_get_width(expected), height = cairo_image_surface_get_height(expected);
  // The sizes must agree before the loop, which reads both surfaces using the expected width and
  // height.
  ASSERT_EQ(cairo_image_surface_get_width(got), width) << what;
  ASSERT_EQ(cairo_image_surface_get_height(got), height) << what;
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    // Each surface steps by its own stride, as the two may pad their rows differently. The
    // comparison stops at width times 4 bytes, 148 for a width of 37, and so leaves such padding
    // out.
    const auto* a = cairo_image_surface_get_data(expected) +
                    static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(expected);
    const auto* b =
        cairo_image_surface_get_data(got) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(got);
    if (std::memcmp(a, b, static_cast<std::size_t>(width) * 4) != 0) ++differing;
  }
  EXPECT_EQ(differing, 0) << what << ": rows that differ";
  // The expected surface belongs to this function; the other one stays with its bitmap and is not
  // destroyed here.
  cairo_surface_destroy(expected);
}

TEST(PngDecoding, EveryKindReadsAsCairoReadsIt) {
  struct Kind {
    int colorType;
    int depth;
    bool transparent;
  };
  const Kind kinds[] = {
      {PNG_COLOR_TYPE_RGB, 8, false},        {PNG_COLOR_TYPE_RGB, 16, false},       {PNG_COLOR_TYPE_RGB, 8, true},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, false},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, false}, {PNG_COLOR_TYPE_GRAY, 1, false},
      {PNG_COLOR_TYPE_GRAY, 4, true},        {PNG_COLOR_TYPE_GRAY, 8, false},       {PNG_COLOR_TYPE_GRAY, 16, false},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {PNG_COLOR_TYPE_PALETTE, 2, false},    {PNG_COLOR_TYPE_PALETTE, 8, true},
  };
  for (const Kind& k : kinds)
    for (bool interlaced : {false, true}) {
      const std::string what = "type " + std::to_string(k.colorType) + " depth " + std::to_string(k.depth) +
                               (k.transparent ? " tRNS" : "") + (interlaced ? " interlaced" : "");
      // Neither side is a multiple of 8, so packed rows end inside a byte: at depth 1, 37 pixels
      // fill four bytes and five bits. Interlaced passes end unevenly too.
      expectAsCairoReadsIt(encode(37, 23, k.colorType, k.depth, interlaced, k.transparent), what);
    }
  // Large enough for memory of its own.
  expectAsCairoReadsIt(encode(1200, 1100, PNG_COLOR_TYPE_RGB, 8, false, false), "large RGB");
  expectAsCairoReadsIt(encode(1200, 1100, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false), "large RGBA");
}

TEST(PngDecoding, BytesThatAreNoWholePngGiveNoPicture) {
  const std::string whole = encode(40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false);
  // Covers no bytes at all, bytes without the PNG signature, a picture cut off halfway, and the
  // eight signature bytes alone.
  for (const std::string& bytes :
       {std::string(), std::string("not a picture"), whole.substr(0, whole.size() / 2), whole.substr(0, 8)}) {
    EXPECT_TRUE(
        ImageBitmap::fromPngBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).empty())
        << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace talvora::ui
