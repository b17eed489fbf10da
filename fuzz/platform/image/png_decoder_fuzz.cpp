// Outside bytes through the PNG decoder.

#include "fuzz/platform/image/decoder_fuzz.hpp"

// An exception other than ImageDecodeError or std::bad_alloc passes through fuzzDecoder uncaught
// and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace image = talvora::platform::image;
  // An accepted input is decoded twice, unbounded and then boxed.
  return image::fuzz::fuzzDecoder(data, size,
                                  [](std::span<const std::uint8_t> bytes, const image::DecodeLimits& limits,
                                     const image::DrawnSize& drawn) { return image::decodePng(bytes, limits, drawn); });
}
