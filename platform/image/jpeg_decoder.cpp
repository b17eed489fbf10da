// JPEG through libjpeg-turbo. Its error manager leaves by longjmp; as with PNG, what must
// survive the jump lives in JpegJob, and the callbacks hold no C++ objects.

#include <jerror.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/image/detail/pixels.hpp"
#include "platform/image/detail/row_downscaler.hpp"
#include "platform/image/image_decoder.hpp"
#include "platform/image/jpeg_library.hpp"

namespace talvora::platform::image {

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture.
constexpr int kMaxScans = 500;

struct JpegJob {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::vector<std::uint32_t> row;
  std::vector<JSAMPLE> cmykRow;
  std::optional<detail::RowDownscaler> scaler;
  char message[JMSG_LENGTH_MAX] = {};
  std::jmp_buf jump;
};

JpegJob& jobOf(j_common_ptr cinfo) { return *static_cast<JpegJob*>(cinfo->client_data); }

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  auto& job = jobOf(cinfo);
  (*cinfo->err->format_message)(cinfo, job.message);
  std::longjmp(job.jump, 1);
}

void onJpegMessage(j_common_ptr cinfo, int level) {
  // A file that ends early would be padded with grey; treat it as the damage it is, so a
  // cut-off download is never shown or cached as a picture.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onJpegError(cinfo);
}

void onJpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto& job = jobOf(cinfo);
    std::strncpy(job.message, "too many scans", sizeof job.message - 1);
    std::longjmp(job.jump, 1);
  }
}

struct JpegGuard {
  const JpegFunctions& jpeg;
  jpeg_decompress_struct* cinfo;
  ~JpegGuard() { jpeg.destroy_decompress(cinfo); }
};

std::uint32_t cmykToArgb(unsigned c, unsigned m, unsigned y, unsigned k, bool inverted) {
  if (!inverted) {
    c = 255 - c;
    m = 255 - m;
    y = 255 - y;
    k = 255 - k;
  }
  // Inverted (Adobe) values are the amounts of paper left: multiply by what black leaves.
  return detail::packArgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255, 255);
}

// The largest of the transform's shrinks (eighths of the size) that keeps the picture at
// least as large as size.
unsigned scaleInEighths(std::uint32_t width, std::uint32_t height, PixelSize size) {
  for (unsigned eighths : {1u, 2u, 4u}) {
    if ((width * eighths + 7) / 8 >= static_cast<std::uint32_t>(size.width) &&
        (height * eighths + 7) / 8 >= static_cast<std::uint32_t>(size.height)) {
      return eighths;
    }
  }
  return 8;
}

bool readJpeg(const JpegFunctions& jpeg, JpegJob& job, const DecodeLimits& limits, std::span<const std::uint8_t> bytes,
              const DrawnSize& drawn) {
  auto& cinfo = job.cinfo;
  cinfo.client_data = &job;  // kept by jpeg_CreateDecompress
  cinfo.err = jpeg.std_error(&job.errors);
  job.errors.error_exit = onJpegError;
  job.errors.emit_message = onJpegMessage;
  JpegGuard guard{jpeg, &cinfo};  // destroying a struct never created is a no-op

  if (setjmp(job.jump)) return false;

  jpeg.CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
  job.progress.progress_monitor = onJpegProgress;
  cinfo.progress = &job.progress;
  jpeg.mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg.read_header(&cinfo, TRUE);
  checkDimensions(cinfo.image_width, cinfo.image_height, limits);

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    // Opaque, so straight and premultiplied agree: let libjpeg write our words directly.
    cinfo.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  }
  const PixelSize size = decodedSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), drawn);
  cinfo.scale_num = scaleInEighths(cinfo.image_width, cinfo.image_height, size);
  cinfo.scale_denom = 8;
  jpeg.start_decompress(&cinfo);
  const std::uint32_t width = cinfo.output_width;
  const std::uint32_t height = cinfo.output_height;
  if (width < static_cast<std::uint32_t>(size.width) || height < static_cast<std::uint32_t>(size.height) ||
      width > cinfo.image_width || height > cinfo.image_height || cinfo.output_components != 4) {
    std::strncpy(job.message, "unexpected output layout", sizeof job.message - 1);
    return false;
  }
  job.scaler.emplace(static_cast<int>(width), static_cast<int>(height), size.width, size.height);
  job.row.resize(width);
  if (cmyk) job.cmykRow.resize(static_cast<std::size_t>(width) * 4);
  while (cinfo.output_scanline < height) {
    std::uint32_t* row = job.row.data();
    JSAMPROW target = cmyk ? job.cmykRow.data() : reinterpret_cast<JSAMPROW>(row);
    if (jpeg.read_scanlines(&cinfo, &target, 1) != 1) {
      std::strncpy(job.message, "no scan line", sizeof job.message - 1);
      return false;
    }
    if (cmyk) {
      const JSAMPLE* p = job.cmykRow.data();
      for (std::uint32_t x = 0; x < width; ++x, p += 4) {
        row[x] = cmykToArgb(p[0], p[1], p[2], p[3], cinfo.saw_Adobe_marker);
      }
    }
    job.scaler->addRow(row);
  }
  // The rest of the file (up to its end marker) is not needed.
  return true;
}

}  // namespace

Bitmap decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, const DrawnSize& drawn) {
  const JpegFunctions& jpeg = jpegFunctions();
  auto job = std::make_unique<JpegJob>();
  if (!readJpeg(jpeg, *job, limits, bytes, drawn)) {
    throw ImageDecodeError(DecodeFailure::Malformed, std::string("JPEG: ") + job->message);
  }
  return Bitmap(job->scaler->width(), job->scaler->height(), job->scaler->take());
}

}  // namespace talvora::platform::image
