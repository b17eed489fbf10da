// The codecs other than PNG, and the disk cache's hashing library, are loaded when first
// used. This binary links the image module and nothing that calls them itself, as the apps do.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/shared_library.hpp"
#include "platform/image/detail/library_on_demand.hpp"
#include "platform/image/disk_cache.hpp"
#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image {
namespace {

using base::SharedLibrary;

// Uses EXPECT because the ASSERT macros need a function returning void. An unreadable seed is
// recorded as a failure and gives an empty string.
std::string seed(const std::string& name) {
  std::ifstream in(std::string(TALVORA_IMAGE_SEEDS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loaded libraries are state of the whole process, so this test must be the first in it to decode
// a picture or name a cache file. The steps depend on their order: after each format is decoded, a
// library needed by a later step is checked to be still absent.
TEST(ImageLoading, EachLibraryLoadsWhenItIsFirstNeeded) {
  const char* const jpeg = "libjpeg.so.62";
  const char* const webp = "libwebp.so.7";
  const char* const demux = "libwebpdemux.so.2";
  const char* const gif = "libgif.so.7";
  const char* const crypto = "libcrypto.so.3";
  for (const char* file : {jpeg, webp, demux, gif, crypto}) ASSERT_FALSE(SharedLibrary::isLoaded(file)) << file;

  EXPECT_FALSE(decodeImage(seed("gif/animated")).empty());
  EXPECT_TRUE(SharedLibrary::isLoaded(gif));
  EXPECT_FALSE(SharedLibrary::isLoaded(jpeg));

  EXPECT_FALSE(decodeImage(seed("jpeg/seed7")).empty());
  EXPECT_TRUE(SharedLibrary::isLoaded(jpeg));
  EXPECT_FALSE(SharedLibrary::isLoaded(webp));

  EXPECT_FALSE(decodeImage(seed("webp/lossy")).empty());
  EXPECT_FALSE(decodeImage(seed("webp/animated")).empty());
  EXPECT_TRUE(SharedLibrary::isLoaded(webp));
  EXPECT_TRUE(SharedLibrary::isLoaded(demux));

  // The names stay the hex SHA-256 of the URL.
  EXPECT_FALSE(SharedLibrary::isLoaded(crypto));
  EXPECT_EQ(DiskCache::fileNameFor("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(SharedLibrary::isLoaded(crypto));
}

// An empty table for the on-demand loader to fill; the pointer is never set, as the library does
// not exist.
struct NoFunctions {
  void (*f)() = nullptr;
};

// Counts calls of the binding function. It lives at namespace scope so that the lambda can reach
// it without a capture.
int binds = 0;

// Asks for the functions directly first, which gives null and no exception, then twice through
// codecFunctions, which turns that into an ImageDecodeError. The second attempt shows that a
// remembered failure keeps its full message. Only the start of the text is compared, leaving the
// rest open.
TEST(ImageLoading, AMissingCodecIsAnUnavailableDecoderNamingTheFileEveryTime) {
  const detail::LibraryOnDemand<NoFunctions> missing("libtalvora-missing-codec.so.1",
                                                     [](NoFunctions&, const SharedLibrary&) { ++binds; });
  EXPECT_EQ(missing.functions(), nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      detail::codecFunctions(missing, "GIF");
      ADD_FAILURE() << "no error";
    } catch (const ImageDecodeError& e) {
      EXPECT_EQ(e.failure(), DecodeFailure::Unavailable);
      EXPECT_TRUE(std::string(e.what()).starts_with("GIF: no decoder: cannot load libtalvora-missing-codec.so.1"))
          << e.what();
    }
  }
  EXPECT_EQ(binds, 0);
}

}  // namespace
}  // namespace talvora::platform::image
