/*
 * Turns a bitmap into JPEG bytes in memory, one row at a time: each pixel is blended onto white
 * into a three-byte RGB row, which the library compresses into a buffer that it allocates. The
 * library's functions come through a loaded table, and failing to load it gives nullopt. A fatal
 * library error jumps back into encodeJpeg, which releases the compressor and the buffer.
 */
#include "platform/media/jpeg_encoder.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/image/decode_error.hpp"
#include "platform/image/jpeg_library.hpp"

namespace talvora::platform::media {

namespace {

// pub must stay the first member: onError casts the library's pointer to it back to the whole
// struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Must not return, since the library does not expect to continue after error_exit; its default
// handler would end the process.
void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void silent(j_common_ptr) {}

// Straight RGB of a premultiplied ARGB pixel, over white.
void flatten(std::uint32_t p, unsigned char* out) {
  // Colours are already multiplied by alpha, so white only adds the uncovered share: 0x80400000
  // has a = 128 and white = 127, giving 191, 127, 127. The clamp catches channels larger than
  // their alpha.
  const unsigned a = p >> 24;
  const unsigned white = 255 - a;
  out[0] = static_cast<unsigned char>(std::min(255u, ((p >> 16) & 0xFF) + white));
  out[1] = static_cast<unsigned char>(std::min(255u, ((p >> 8) & 0xFF) + white));
  out[2] = static_cast<unsigned char>(std::min(255u, (p & 0xFF) + white));
}

}  // namespace

std::optional<std::string> encodeJpeg(const image::Bitmap& bitmap, int quality) {
  if (bitmap.empty() || bitmap.width() <= 0 || bitmap.height() <= 0) return std::nullopt;
  const image::JpegFunctions* loaded = nullptr;
  try {
    loaded = &image::jpegFunctions();
  } catch (const image::ImageDecodeError&) {
    return std::nullopt;  // without the library there is no encoder
  }
  const image::JpegFunctions& jpeg = *loaded;
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg.std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = silent;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row(static_cast<std::size_t>(bitmap.width()) * 3);
  // Nothing with a destructor lives between here and the jump target.
  if (setjmp(err.jump)) {
    jpeg.destroy_compress(&cinfo);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg.CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
  jpeg.mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Defaults depend on in_color_space, so it is set first; quality comes after, or the defaults
  // would replace it.
  jpeg.set_defaults(&cinfo);
  jpeg.set_quality(&cinfo, quality, TRUE);
  jpeg.start_compress(&cinfo, TRUE);
  const auto pixels = bitmap.pixels();
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::size_t y = cinfo.next_scanline;
    for (int x = 0; x < bitmap.width(); ++x) {
      flatten(pixels[y * static_cast<std::size_t>(bitmap.width()) + x], &row[static_cast<std::size_t>(x) * 3]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg.write_scanlines(&cinfo, rows, 1);
  }
  // Flushes the remaining output and settles buffer and size, so the copy waits for it.
  jpeg.finish_compress(&cinfo);
  jpeg.destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace talvora::platform::media
