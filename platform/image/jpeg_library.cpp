/*
 * Looks up the libjpeg entry points by symbol name and hands them out as one table shared by the
 * whole process.
 */
#include "platform/image/jpeg_library.hpp"

#include "platform/image/detail/library_on_demand.hpp"

namespace talvora::platform::image {

namespace {

void bindJpeg(JpegFunctions& f, const base::SharedLibrary& library) {
  library.bind(f.std_error, "jpeg_std_error");
  // The exported symbol: jpeg_create_decompress is only a macro in jpeglib.h that adds the version
  // and struct size, so callers pass those themselves.
  library.bind(f.CreateDecompress, "jpeg_CreateDecompress");
  library.bind(f.destroy_decompress, "jpeg_destroy_decompress");
  library.bind(f.mem_src, "jpeg_mem_src");
  library.bind(f.read_header, "jpeg_read_header");
  library.bind(f.start_decompress, "jpeg_start_decompress");
  library.bind(f.read_scanlines, "jpeg_read_scanlines");
  library.bind(f.CreateCompress, "jpeg_CreateCompress");
  library.bind(f.destroy_compress, "jpeg_destroy_compress");
  library.bind(f.mem_dest, "jpeg_mem_dest");
  library.bind(f.set_defaults, "jpeg_set_defaults");
  library.bind(f.set_quality, "jpeg_set_quality");
  library.bind(f.start_compress, "jpeg_start_compress");
  library.bind(f.write_scanlines, "jpeg_write_scanlines");
  library.bind(f.finish_compress, "jpeg_finish_compress");
}

}  // namespace

const JpegFunctions& jpegFunctions() {
  // Concurrent first calls construct this static once. The soname has to match the ABI of the
  // jpeglib.h built against, since callers share its structs with the library.
  static const detail::LibraryOnDemand<JpegFunctions> library("libjpeg.so.62", bindJpeg);
  return detail::codecFunctions(library, "JPEG");
}

}  // namespace talvora::platform::image
