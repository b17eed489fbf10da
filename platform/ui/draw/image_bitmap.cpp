/*
 * Makes, reads and writes bitmaps held in cairo image surfaces. PNG bytes in memory go through
 * libpng into a surface whose pixels are then premultiplied in place, while PNG files are left to
 * cairo's own reader. Each way of making a bitmap ends in fromSurface, which turns a missing or
 * failed surface into an empty bitmap, so callers see failure as emptiness rather than as an
 * exception. Callers exchange straight-alpha colours, whereas the surfaces store premultiplied
 * ones, and the conversion happens at that border.
 */
#include "platform/ui/draw/image_bitmap.hpp"

#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <cairo.h>

namespace talvora::ui {

namespace {

// Takes over one reference without adding any, so the caller must pass one it owns.
std::shared_ptr<cairo_surface_t> own(cairo_surface_t* s) {
  return std::shared_ptr<cairo_surface_t>(s, [](cairo_surface_t* p) { cairo_surface_destroy(p); });
}

struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  // All or nothing: with 10 bytes, pos at 8 and 4 wanted, only 2 are left, so it fails and pos
  // stays. Subtracting avoids the overflow that pos + length could have.
  if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Memory for a picture of this size is mapped on its own and advised to be backed by huge
// pages: faulting a phone-sized picture in page by page costs more than decoding it.
constexpr std::size_t kLargePixelBytes = std::size_t{4} << 20;
// Must stay a power of two, as the rounding in surfaceFor uses it as a bit mask.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// What munmap needs: the start and length of the whole mapping, not the aligned address at which
// the pixels begin.
struct LargePixels {
  void* base;
  std::size_t length;
};
// cairo tells user data apart by the address of the key, so its content does not matter.
const cairo_user_data_key_t kLargePixelsKey{};

void releaseLargePixels(void* data) {
  auto* pixels = static_cast<LargePixels*>(data);
  ::munmap(pixels->base, pixels->length);
  delete pixels;
}

// An image surface of its own memory; nullptr when it cannot be made.
cairo_surface_t* surfaceFor(cairo_format_t format, int width, int height) {
  const int stride = cairo_format_stride_for_width(format, width);
  // cairo answers -1 for a width it cannot handle.
  if (stride <= 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (bytes < kLargePixelBytes) {
    cairo_surface_t* s = cairo_image_surface_create(format, width, height);
    // On failure cairo returns a surface in an error state, not null, hence the status check.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Rounds up to whole huge pages: 5 MiB becomes a span of 6 MiB and a mapping of 8 MiB. Moving
  // the start up to a 2 MiB boundary uses less than one huge page, so the span still fits.
  const std::size_t span = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t length = span + kHugePage;  // room to start on a huge page
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto* pixels = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) &
                                                  ~static_cast<std::uintptr_t>(kHugePage - 1));
  ::madvise(pixels, span, MADV_HUGEPAGE);  // only advice: without it the pages come one by one
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, format, width, height, stride);
  auto* owner = new LargePixels{base, length};
  // From here on the mapping lives as long as the surface, which frees it through
  // releaseLargePixels. If attaching fails, cairo does not hold the owner, so it is released by
  // hand, after the surface that points into it.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kLargePixelsKey, owner, releaseLargePixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    releaseLargePixels(owner);
    return nullptr;
  }
  return s;
}

// PNG through libpng, into the pixels cairo's own reader makes: straight RGB becomes RGB24,
// anything with alpha premultiplied ARGB32. libpng reports errors by longjmp, so what must
// outlive a jump lives in PngJob, and no frame with destructors lies between the jump and
// its target.
struct PngJob {
  ByteReader reader;
  png_structp png = nullptr;
  png_infop info = nullptr;
  cairo_surface_t* surface = nullptr;
  std::vector<png_bytep> rows;
  std::jmp_buf jump;
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in readPng,
// which then gives nullptr.
[[noreturn]] void onPngError(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngJob*>(png_get_error_ptr(png))->jump, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

void readPngData(png_structp png, png_bytep out, std::size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (readBytes(&job->reader, out, static_cast<unsigned int>(length)) != CAIRO_STATUS_SUCCESS)
    png_error(png, "PNG data is truncated");
}

// As cairo rounds: (a * c + 128) / 255, exactly.
inline std::uint32_t multiplyAlpha(std::uint32_t alpha, std::uint32_t color) {
  // Adding t >> 8 makes up for dividing by 256 instead of 255. For alpha 128 and colour 200, t is
  // 25728, plus 100 is 25828, and the shift gives 100.
  const std::uint32_t t = alpha * color + 0x80;
  return (t + (t >> 8)) >> 8;
}

// Rows of B, G, R, A bytes become premultiplied ARGB32 pixels in place.
void premultiply(unsigned char* data, int stride, int width, int height) {
  // The bytes of a pixel are all read before the word is written over them. With alpha 128 and red
  // 200 alone, the pixel becomes 0x80640000. Alpha 0 gives a pixel of 0 whatever its colour was,
  // and full alpha needs no multiplication.
  for (int y = 0; y < height; ++y) {
    unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      const std::uint32_t a = p[3];
      std::uint32_t pixel = 0;
      if (a == 0xff) {
        pixel = 0xff000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      } else if (a != 0) {
        pixel = a << 24 | multiplyAlpha(a, p[2]) << 16 | multiplyAlpha(a, p[1]) << 8 | multiplyAlpha(a, p[0]);
      }
      std::memcpy(p, &pixel, 4);
    }
  }
}

// The decoded surface, or nullptr when the bytes are not a PNG this reads.
cairo_surface_t* readPng(PngJob& job) {
  // A libpng error at any later point comes back here. The surface may already exist then; it is
  // left in the job for decodePng to destroy.
  if (setjmp(job.jump)) return nullptr;
  png_structp png = job.png;
  png_infop info = job.info;
  png_set_read_fn(png, &job, readPngData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  // These calls bring the many PNG layouts down to one, four bytes of 8 bits a pixel: palettes and
  // greys become RGB, a transparency chunk becomes an alpha channel, 16-bit samples lose their low
  // byte and smaller ones are unpacked.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_set_bgr(png);
  // Pictures without alpha get a fourth byte of 0xff. The colour type stays RGB all the same,
  // which is how the two cases are told apart below.
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  // Read again because the update changed depth and colour type to what the rows will hold.
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  // Checks that the transformations gave the expected layout before rows are written into the
  // surface: a row longer than width * 4 would run past its end. The size bound also keeps the
  // casts to int in range.
  if (depth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
      png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4 || width > 32767 || height > 32767)
    return nullptr;
  const bool alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  job.surface =
      surfaceFor(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
  if (!job.surface) return nullptr;
  unsigned char* data = cairo_image_surface_get_data(job.surface);
  const int stride = cairo_image_surface_get_stride(job.surface);
  job.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) job.rows[y] = data + static_cast<std::ptrdiff_t>(y) * stride;
  // Reads the whole picture at once, as interlaced files need, since their passes return to the
  // same rows.
  png_read_image(png, job.rows.data());
  if (alpha) premultiply(data, stride, static_cast<int>(width), static_cast<int>(height));
  cairo_surface_mark_dirty(job.surface);
  // Hands the surface to the caller and clears the field, or decodePng would destroy the surface
  // it is about to return.
  return std::exchange(job.surface, nullptr);
}

cairo_surface_t* decodePng(PngJob& job) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onPngError, onPngWarning);
  if (!job.png) return nullptr;
  job.info = png_create_info_struct(job.png);
  cairo_surface_t* s = job.info ? readPng(job) : nullptr;
  if (job.surface) cairo_surface_destroy(job.surface);  // a failure after the surface was made
  png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  return s;
}

}  // namespace

// Adds a reference of its own, so the caller still has to drop the one it holds. Null, failed and
// non-image surfaces give an empty bitmap.
ImageBitmap ImageBitmap::fromSurface(cairo_surface_t* surface) {
  ImageBitmap b;
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    return b;
  }
  b.surface_ = own(cairo_surface_reference(surface));
  // -1 stands for not yet known; opaque() replaces it with 0 or 1 at its first call.
  b.opaque_ = std::make_shared<std::atomic<std::int8_t>>(-1);
  b.width_ = cairo_image_surface_get_width(surface);
  b.height_ = cairo_image_surface_get_height(surface);
  // Pictures are decoded on worker threads too.
  static std::atomic<std::uint64_t> next{1};
  // Relaxed order is enough, as the number only has to be unique and guards no other data.
  b.id_ = next.fetch_add(1, std::memory_order_relaxed);
  return b;
}

// Takes straight ARGB, row by row without padding, and the count must match the size exactly. Each
// colour is scaled by alpha and rounded: 0x80FF0000 gives (255 * 128 + 127) / 255 = 128 for red,
// stored as 0x80800000.
ImageBitmap ImageBitmap::fromArgb(int width, int height, std::span<const std::uint32_t> pixels) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return {};
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return {};
  }
  // cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards, so
  // that it does not work from stale data.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      const std::uint32_t a = p >> 24;
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(s);
  ImageBitmap b = fromSurface(s);
  cairo_surface_destroy(s);
  return b;
}

// A missing or broken file yields a surface in an error state, which fromSurface turns into an
// empty bitmap.
ImageBitmap ImageBitmap::loadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  ImageBitmap b = fromSurface(s);
  cairo_surface_destroy(s);
  return b;
}

ImageBitmap ImageBitmap::fromPngBytes(std::span<const std::uint8_t> bytes) {
  PngJob job{.reader = {bytes}};
  cairo_surface_t* s = decodePng(job);
  ImageBitmap b = fromSurface(s);
  if (s) cairo_surface_destroy(s);
  return b;
}

// Gives the colour back as straight ARGB, and 0 outside the picture or for an empty bitmap. It
// undoes the premultiplying up to rounding: 0x80800000 gives (128 * 255 + 64) / 128 = 255 for red,
// so 0x80FF0000.
std::uint32_t ImageBitmap::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const cairo_format_t format = cairo_image_surface_get_format(surface_.get());
  std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4);
  // The top byte of an RGB24 pixel is unused and may hold anything, so it is set to opaque.
  if (format == CAIRO_FORMAT_RGB24) return p | 0xFF000000u;
  const std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  // The limit of 255 matters for a colour larger than its alpha, which would otherwise spill into
  // the next channel.
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

bool opaqueSurface(cairo_surface_t* s) {
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(s);
  if (format == CAIRO_FORMAT_RGB24) return true;
  if (format != CAIRO_FORMAT_ARGB32) return false;
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    // A row at a time, without a branch per pixel, so the loop vectorises.
    std::uint32_t alpha = 0xFF000000u;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      // The top byte stays 0xFF only if each pixel of the row has it; a single alpha of 0xFE
      // clears a bit for good. The check after the row ends the search at the first row that is
      // not opaque.
      alpha &= p;
    }
    if (alpha != 0xFF000000u) return false;
  }
  return true;
}

// The scan runs once and its answer is kept, so pixels changed afterwards are not noticed. Two
// threads may both scan at first, but they store the same result.
bool ImageBitmap::opaque() const {
  if (!surface_) return false;
  const std::int8_t known = opaque_->load(std::memory_order_relaxed);
  if (known >= 0) return known != 0;
  const bool all = opaqueSurface(surface_.get());
  opaque_->store(all ? 1 : 0, std::memory_order_relaxed);
  return all;
}

bool ImageBitmap::savePng(const std::string& path) const {
  return surface_ && cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace talvora::ui
