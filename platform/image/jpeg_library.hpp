#pragma once
// libjpeg-turbo, loaded when the first JPEG is decoded or encoded.

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace talvora::platform::image {

struct JpegFunctions {
  decltype(&::jpeg_std_error) std_error = nullptr;
  decltype(&::jpeg_CreateDecompress) CreateDecompress = nullptr;
  decltype(&::jpeg_destroy_decompress) destroy_decompress = nullptr;
  decltype(&::jpeg_mem_src) mem_src = nullptr;
  decltype(&::jpeg_read_header) read_header = nullptr;
  decltype(&::jpeg_start_decompress) start_decompress = nullptr;
  decltype(&::jpeg_read_scanlines) read_scanlines = nullptr;
  decltype(&::jpeg_CreateCompress) CreateCompress = nullptr;
  decltype(&::jpeg_destroy_compress) destroy_compress = nullptr;
  decltype(&::jpeg_mem_dest) mem_dest = nullptr;
  decltype(&::jpeg_set_defaults) set_defaults = nullptr;
  decltype(&::jpeg_set_quality) set_quality = nullptr;
  decltype(&::jpeg_start_compress) start_compress = nullptr;
  decltype(&::jpeg_write_scanlines) write_scanlines = nullptr;
  decltype(&::jpeg_finish_compress) finish_compress = nullptr;
};

// The library's functions, loaded on the first call from any thread; throws
// ImageDecodeError(Unavailable) saying why when it cannot be loaded.
const JpegFunctions& jpegFunctions();

}  // namespace talvora::platform::image
