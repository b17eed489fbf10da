// PNG through libpng. libpng reports errors by longjmp, so everything that must outlive a
// jump lives in PngJob (reached through a reference, never a local changed after setjmp),
// the callbacks hold no C++ objects, and no frame with destructors lies between the jump
// and its target.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/image/detail/pixels.hpp"
#include "platform/image/detail/row_downscaler.hpp"
#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image {

namespace {

// Ancillary chunks (text, profiles) are skipped by what we read, but libpng still buffers
// them; keep a hostile one from taking much memory.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

struct PngJob {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::vector<std::uint32_t> pixels;  // the whole picture, for an interlaced one
  std::vector<png_bytep> rows;
  std::vector<std::uint32_t> row;
  std::optional<detail::RowDownscaler> scaler;  // none: the whole picture is the result
  int width = 0;
  int height = 0;
  char message[128] = {};
  std::jmp_buf jump;
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::strncpy(job->message, message ? message : "PNG error", sizeof job->message - 1);
  std::longjmp(job->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readPngData(png_structp png, png_bytep out, std::size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->input.size() - job->offset) png_error(png, "PNG data is truncated");
  std::memcpy(out, job->input.data() + job->offset, length);
  job->offset += length;
}

struct PngReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Returns false when libpng gave up; job.message says why. Throws ImageDecodeError for a
// size beyond the limits.
bool readPng(PngJob& job, const DecodeLimits& limits, const DrawnSize& drawn) {
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onPngError, onPngWarning);
  if (!guard.png) throw std::bad_alloc();
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) throw std::bad_alloc();
  png_structp png = guard.png;
  png_infop info = guard.info;

  if (setjmp(job.jump)) return false;

  png_set_read_fn(png, &job, readPngData);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Mutated files almost never keep valid checksums; let the fuzzer reach what follows.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);

  png_uint_32 w = 0;
  png_uint_32 h = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  checkDimensions(w, h, limits);

  // Everything becomes 8-bit straight RGBA.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) {
    png_error(png, "unexpected PNG row layout");
  }

  job.width = static_cast<int>(w);
  job.height = static_cast<int>(h);
  const PixelSize size = decodedSize(job.width, job.height, drawn);
  // The end chunk is not read: a file whose pixels are all there is whole enough.
  if (passes > 1) {
    // Each pass fills in rows all over the picture: it is held whole while it is read.
    job.pixels = detail::allocatePixels(w, h);
    job.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) {
      job.rows[y] = reinterpret_cast<png_bytep>(job.pixels.data() + static_cast<std::size_t>(y) * w);
    }
    png_read_image(png, job.rows.data());
    detail::rgbaBytesToArgb(job.pixels.data(), job.pixels.size());
    if (size == PixelSize{job.width, job.height}) return true;
    job.scaler.emplace(job.width, job.height, size.width, size.height);
    for (png_uint_32 y = 0; y < h; ++y) job.scaler->addRow(job.pixels.data() + static_cast<std::size_t>(y) * w);
    return true;
  }
  job.scaler.emplace(job.width, job.height, size.width, size.height);
  job.row.resize(w);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, reinterpret_cast<png_bytep>(job.row.data()), nullptr);
    detail::rgbaBytesToArgb(job.row.data(), w);
    job.scaler->addRow(job.row.data());
  }
  return true;
}

}  // namespace

Bitmap decodePng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, const DrawnSize& drawn) {
  PngJob job;
  job.input = bytes;
  if (!readPng(job, limits, drawn)) {
    throw ImageDecodeError(DecodeFailure::Malformed, std::string("PNG: ") + job.message);
  }
  if (!job.scaler) return Bitmap(job.width, job.height, std::move(job.pixels));
  job.pixels = {};
  return Bitmap(job.scaler->width(), job.scaler->height(), job.scaler->take());
}

}  // namespace talvora::platform::image
