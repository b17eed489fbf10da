/*
 * Makes plain RGBA pictures and encodes them in memory with libpng, libjpeg, libwebp and giflib,
 * so that a test knows the exact source of the bytes it decodes. Each encoder follows the order
 * its library asks for: open an output, describe the picture, write rows or frames, finish, and
 * only then take the bytes and release the library's objects. premultipliedArgb turns the same
 * source into the packed pixels a decoder is expected to return.
 */
#include "tests/platform/image/image_fixtures.hpp"

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <csetjmp>
#include <map>
#include <stdexcept>

namespace talvora::platform::image::testing {

RgbaImage sampleImage() {
  RgbaImage img{4, 3, {}};
  // Twelve different colours, among them one at half alpha, one with colour under alpha 0, and one
  // whose red of 128 sits exactly on the threshold of the one-bit gray coding.
  img.pixels = {
      {255, 0, 0, 255},    {0, 255, 0, 255},   {0, 0, 255, 255},  {255, 255, 255, 255},
      {200, 100, 50, 128}, {10, 20, 30, 0},    {0, 0, 0, 255},    {128, 128, 128, 255},
      {255, 255, 0, 255},  {0, 255, 255, 255}, {255, 0, 255, 64}, {1, 2, 3, 255},
  };
  return img;
}

RgbaImage patternImage(int width, int height, bool withAlpha) {
  RgbaImage img{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Varies with both axes and stays in range: at (3, 2) it is 255 - 133 = 122.
      const auto a = withAlpha ? static_cast<std::uint8_t>(255 - (x * 37 + y * 11) % 256) : std::uint8_t{255};
      // The casts wrap on purpose-sized bytes: at (10, 0) red is 290, stored as 34. Unequal
      // factors for x and y make swapped or shifted pixels show.
      img.pixels.push_back({static_cast<std::uint8_t>(x * 29 + y), static_cast<std::uint8_t>(y * 31 + x * 3),
                            static_cast<std::uint8_t>((x ^ y) * 17), a});
    }
  }
  return img;
}

// The seam at x = 16 falls on a JPEG block edge, also when colour is stored at half resolution in
// units of 16 pixels, so neither flat half shares a block with the other.
RgbaImage twoBlockImage() {
  RgbaImage img{32, 16, {}};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      img.pixels.push_back(x < 16 ? std::array<std::uint8_t, 4>{220, 40, 30, 255}
                                  : std::array<std::uint8_t, 4>{20, 60, 200, 255});
    }
  }
  return img;
}

std::vector<std::uint32_t> premultipliedArgb(const RgbaImage& img) {
  std::vector<std::uint32_t> out;
  for (const auto& p : img.pixels) {
    const std::uint32_t a = p[3];
    // Adding 127 rounds to the nearest value: 100 at alpha 128 is 12927 / 255 = 50. Alpha 255
    // returns c unchanged and alpha 0 gives 0.
    const auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    out.push_back((a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]));
  }
  return out;
}

namespace {

// libpng keeps pointers to this state, one for output and one for errors, so it has to outlive the
// write struct.
struct PngWriteState {
  std::string out;
  std::jmp_buf jump;
};

void pngWriteData(png_structp png, png_bytep data, std::size_t length) {
  static_cast<PngWriteState*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}
// A string needs no flushing, but libpng must be given a function: without one it falls back to
// its default, which treats the output pointer as a FILE.
void pngFlush(png_structp) {}
// libpng does not allow an error handler to return, so this jumps back to the setjmp of the
// encoder that is running, and its message is dropped.
[[noreturn]] void pngWriteError(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngWriteState*>(png_get_error_ptr(png))->jump, 1);
}

// Holds the rows already packed as the file stores them. palette and paletteAlpha run in parallel,
// one entry per colour.
struct PngPlan {
  int colorType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  std::vector<std::vector<png_byte>> rows;
};

PngPlan planPng(const RgbaImage& img, PngKind kind) {
  PngPlan plan;
  std::map<std::array<std::uint8_t, 4>, int> paletteIndex;
  for (int y = 0; y < img.height; ++y) {
    std::vector<png_byte> row;
    for (int x = 0; x < img.width; ++x) {
      const auto& p = img.at(x, y);
      switch (kind) {
        case PngKind::Rgba8: row.insert(row.end(), {p[0], p[1], p[2], p[3]}); break;
        case PngKind::Rgb8: row.insert(row.end(), {p[0], p[1], p[2]}); break;
        case PngKind::Rgba16:
          for (auto c : p) row.insert(row.end(), {c, c});  // v * 257, big-endian
          break;
        case PngKind::Gray8: row.push_back(p[0]); break;
        case PngKind::GrayAlpha8: row.insert(row.end(), {p[0], p[3]}); break;
        case PngKind::Gray1:
          if (x % 8 == 0) row.push_back(0);
          // Eight pixels share a byte, the leftmost in the highest bit: x = 10 sets 0x80 >> 2 =
          // 0x20 in the second byte.
          if (p[0] >= 128) row.back() |= static_cast<png_byte>(0x80 >> (x % 8));
          break;
        case PngKind::Palette: {
          // A new colour takes the current map size as its index, so indices follow first
          // appearance and match positions in the palette. A repeated colour gets its earlier
          // index back.
          auto [it, added] = paletteIndex.emplace(p, static_cast<int>(paletteIndex.size()));
          if (added) {
            plan.palette.push_back({p[0], p[1], p[2]});
            plan.paletteAlpha.push_back(p[3]);
          }
          row.push_back(static_cast<png_byte>(it->second));
          break;
        }
      }
    }
    plan.rows.push_back(std::move(row));
  }
  switch (kind) {
    case PngKind::Rgba8: break;
    case PngKind::Rgb8: plan.colorType = PNG_COLOR_TYPE_RGB; break;
    case PngKind::Rgba16: plan.bitDepth = 16; break;
    case PngKind::Gray8: plan.colorType = PNG_COLOR_TYPE_GRAY; break;
    case PngKind::GrayAlpha8: plan.colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngKind::Gray1:
      plan.colorType = PNG_COLOR_TYPE_GRAY;
      plan.bitDepth = 1;
      break;
    case PngKind::Palette: plan.colorType = PNG_COLOR_TYPE_PALETTE; break;
  }
  // An index of 256 would wrap to 0 in the byte cast above; throwing here keeps such rows from
  // being written.
  if (plan.palette.size() > 256) throw std::invalid_argument("too many colours for a palette");
  return plan;
}

}  // namespace

std::string encodePng(const RgbaImage& img, PngKind kind, bool interlaced) {
  // Planned before libpng is set up, so a palette that is too large throws while there is nothing
  // to release.
  PngPlan plan = planPng(img, kind);
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngWriteError, nullptr);
  png_infop info = png_create_info_struct(png);
  // The first pass returns 0 and goes on. After an error in libpng control comes back here with 1,
  // and the struct is destroyed before the exception leaves.
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &state, pngWriteData, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), plan.bitDepth,
               plan.colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (kind == PngKind::Palette) {
    png_set_PLTE(png, info, plan.palette.data(), static_cast<int>(plan.palette.size()));
    // One alpha value per palette entry. The last argument is the single transparent colour of the
    // other colour types and does not apply here.
    png_set_tRNS(png, info, plan.paletteAlpha.data(), static_cast<int>(plan.paletteAlpha.size()), nullptr);
  }
  std::vector<png_bytep> rows;
  // These pointers lead into plan.rows, which must stay untouched until the file is written. Rows
  // are given whole even when interlaced, as png_write_png splits them into passes itself.
  for (auto& row : plan.rows) rows.push_back(row.data());
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return state.out;
}

// Writes one packed row over and over, so even a very large picture needs memory for a single row
// while encoding.
std::string encodeSolidGray1Png(int width, int height, bool white) {
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngWriteError, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &state, pngWriteData, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The level has to be set before any image data is written.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Rounds up to whole bytes: a width of 9 needs 2.
  std::vector<png_byte> row(static_cast<std::size_t>(width + 7) / 8, white ? 0xff : 0x00);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return state.out;
}

std::string encodeJpeg(const RgbaImage& img, JpegKind kind, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);  // the standard manager exits; fixtures are trusted
  jpeg_create_compress(&cinfo);
  // A null buffer of size 0 tells jpeg_mem_dest to allocate its own. The pointer and size are
  // final only after jpeg_finish_compress, and the memory then belongs to the caller, hence the
  // free at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  switch (kind) {
    case JpegKind::Gray:
      cinfo.input_components = 1;
      cinfo.in_color_space = JCS_GRAYSCALE;
      break;
    case JpegKind::AdobeCmyk:
      cinfo.input_components = 4;
      cinfo.in_color_space = JCS_CMYK;
      break;
    default:
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
      break;
  }
  // Needs the input colour space set above, and has to come before quality and progression because
  // it resets both. For CMYK it also turns on the Adobe marker.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (kind == JpegKind::Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row;
  // jpeg_write_scanlines advances next_scanline, which both ends this loop and picks the source
  // row.
  while (cinfo.next_scanline < cinfo.image_height) {
    row.clear();
    for (int x = 0; x < img.width; ++x) {
      const auto& p = img.at(x, static_cast<int>(cinfo.next_scanline));
      switch (kind) {
        case JpegKind::Gray: row.push_back(p[0]); break;
        case JpegKind::AdobeCmyk: {
          // Inverted CMYK with no black: the stored values are the RGB values themselves.
          row.insert(row.end(), {p[0], p[1], p[2], 255});
          break;
        }
        default: row.insert(row.end(), {p[0], p[1], p[2]}); break;
      }
    }
    JSAMPROW rowPointer = row.data();
    jpeg_write_scanlines(&cinfo, &rowPointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::string encodeWebP(const RgbaImage& img, bool lossless) {
  std::vector<std::uint8_t> rgba;
  for (const auto& p : img.pixels) rgba.insert(rgba.end(), p.begin(), p.end());
  std::uint8_t* output = nullptr;
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), img.width, img.height, img.width * 4, &output)
                                    : WebPEncodeRGBA(rgba.data(), img.width, img.height, img.width * 4, 95, &output);
  // The encoder reports failure by a size of 0.
  if (size == 0) throw std::runtime_error("WebP encoding failed");
  std::string out(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return out;
}

std::string encodeAnimatedWebP(int canvasWidth, int canvasHeight, const std::vector<WebPFrame>& frames) {
  WebPMux* mux = WebPMuxNew();
  std::vector<std::string> stills;
  // Each frame is first encoded as a complete still picture, and the strings live on while the mux
  // reads them.
  for (const auto& frame : frames) stills.push_back(encodeWebP(frame.image));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    WebPMuxFrameInfo info{};
    info.bitstream = {reinterpret_cast<const std::uint8_t*>(stills[i].data()), stills[i].size()};
    info.x_offset = frames[i].x;
    info.y_offset = frames[i].y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    // The 1 makes the mux copy the frame's bytes.
    if (WebPMuxPushFrame(mux, &info, 1) != WEBP_MUX_OK) throw std::runtime_error("WebP frame rejected");
  }
  WebPMuxAnimParams params{0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  // Set explicitly because the canvas may be larger than the area the frames reach; otherwise it
  // would be worked out from them.
  WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight);
  WebPData assembled{};
  if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebP assembly failed");
  std::string out(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  // The assembled bytes are a separate allocation from the mux, so each is released on its own.
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

namespace {

int gifWriteData(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  // giflib takes any other count as a failed write.
  return length;
}

ColorMapObject* makeMap(const std::vector<std::array<std::uint8_t, 3>>& colours) {
  // No map means no colour table in the file, for the screen as well as for a frame.
  if (colours.empty()) return nullptr;
  std::vector<GifColorType> entries;
  for (const auto& c : colours) entries.push_back({c[0], c[1], c[2]});
  // Accepts only counts that are a power of two, and copies the entries, so the local vector may
  // go.
  return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
}

}  // namespace

std::string encodeGif(const GifLayout& layout) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gifWriteData, &error);
  if (!gif) throw std::runtime_error("GIF encoder failed to open");
  // Chosen before the screen descriptor, since that call writes the signature. Transparency needs
  // the 89a form.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = makeMap(layout.palette);
  EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, 8, 0, global);
  for (const auto& frame : layout.frames) {
    // The control extension applies to the image that follows it, so it must be written before the
    // descriptor.
    if (frame.transparentIndex) {
      GraphicsControlBlock control{};
      control.DisposalMode = DISPOSAL_UNSPECIFIED;
      control.TransparentColor = *frame.transparentIndex;
      GifByteType extension[4];
      const auto length = EGifGCBToExtension(&control, extension);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    }
    ColorMapObject* local = makeMap(frame.localPalette);
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local);
    std::vector<int> order;
    if (frame.interlaced) {
      // giflib only marks the image as interlaced; the rows have to be handed over in pass order.
      // For 10 rows that is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < frame.height; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // Cuts row y out of the indices, which therefore must hold width * height entries. It is a
      // copy because EGifPutLine takes a writable buffer.
      std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                     frame.indices.begin() + (y + 1) * frame.width);
      if (EGifPutLine(gif, line.data(), frame.width) != GIF_OK) throw std::runtime_error("GIF line rejected");
    }
    // giflib made its own copy for the descriptor, so this one is still ours to free.
    if (local) GifFreeMapObject(local);
  }
  // Closing writes the final trailer byte, so out is complete only after this call.
  EGifCloseFile(gif, &error);
  if (global) GifFreeMapObject(global);
  return out;
}

}  // namespace talvora::platform::image::testing
