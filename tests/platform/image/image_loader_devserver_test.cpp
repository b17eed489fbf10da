// The image loader over the real HTTP client and libcurl against the devserver.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/async.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/image/http_image_fetcher.hpp"
#include "platform/image/image_loader.hpp"
#include "tests/platform/image/image_fixtures.hpp"
#include "tests/platform/image/temp_directory.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::platform::image {
namespace {

using tools::devserver::DevReply;
using tools::devserver::DevRequest;
using tools::devserver::DevServer;

// Runs one load on a fresh loop with the real clock.
LoadedImage runLoad(ImageLoader& loader, const std::string& url) {
  // The loop runs on the calling thread until the load has ended, so the locals that the
  // completion handler captures by reference are still alive when it is called.
  boost::asio::io_context io;
  std::exception_ptr failure;
  std::optional<LoadedImage> result;
  boost::asio::co_spawn(io, loader.load(url), [&](std::exception_ptr e, LoadedImage image) {
    failure = e;
    // After a throw the handler is still given a LoadedImage, a placeholder with no meaning, so
    // the image is kept only when there is no exception.
    if (!e) result = std::move(image);
  });
  io.run();
  // Rethrown outside the handler with its type intact, which is what lets failureOf catch
  // ImageLoadError.
  if (failure) std::rethrow_exception(failure);
  return *result;
}

// Serves one good picture and several bad variants of it from a local server, and builds loaders
// that reach it through the real fetcher. Loaders from one test share the engine, the worker pool
// and the disk directory, but not a memory cache.
class ImageLoaderDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    png = testing::encodePng(testing::sampleImage());
    server.routes().add("GET", "/images/scene.png", [this](DevRequest&) {
      auto reply = DevReply::text(200, "image/png", png);
      reply.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
      return reply;
    });
    // The first half of a valid PNG arrives as a complete 200 reply, so the fetch succeeds and the
    // failure has to come from the decoder.
    server.routes().add("GET", "/images/corrupt.png", [this](DevRequest&) {
      return DevReply::text(200, "image/png", png.substr(0, png.size() / 2));
    });
    // The target is a picture that would load, so a client that followed the redirect would
    // succeed and the test would notice.
    server.routes().add("GET", "/images/moved.png", [this](DevRequest&) {
      auto reply = DevReply::text(302, "", "");
      reply.headers.emplace_back("Location", server.baseUrl() + "/images/scene.png");
      return reply;
    });
    server.routes().add("GET", "/images/huge.png", [this](DevRequest&) {
      return DevReply::text(200, "image/png", png + std::string(4096, '\0'));
    });
    server.routes().add("GET", "/images/huge-chunked.png", [this](DevRequest&) {
      // No declared length: the limit must hold while reading.
      DevReply reply = DevReply::text(200, "image/png", "");
      // The two filler chunks alone come to 1200 bytes, more than the 1024 that the failure test
      // allows.
      reply.chunks = {{0, png}, {0, std::string(600, '\0')}, {0, std::string(600, '\0')}};
      return reply;
    });
    server.start();
  }

  // A second call stands for a restart of the app: the memory cache is new and empty, while the
  // disk cache opens the same directory again. The loader gets a plain pointer to the fixture's
  // pool, so it must be destroyed before the fixture is.
  std::unique_ptr<ImageLoader> makeLoader(HttpImageFetcherOptions fetcherOptions = {}) {
    fetcherOptions.retry.reset();  // a failing test should fail fast
    ImageLoaderOptions o;
    o.fetcher = std::make_shared<HttpImageFetcher>(engine, fetcherOptions);
    o.memoryCache = std::make_shared<MemoryCache>(1 << 20);
    o.diskCache = std::make_shared<DiskCache>(temp.path() / "images", 1 << 20);
    o.workers = &pool;
    return std::make_unique<ImageLoader>(std::move(o));
  }

  std::string url(const std::string& name) const { return server.baseUrl() + "/images/" + name; }

  ImageLoadFailure failureOf(ImageLoader& loader, const std::string& u) {
    try {
      runLoad(loader, u);
    } catch (const ImageLoadError& e) {
      return e.failure();
    }
    // An unexpected success is recorded here as a failure of the test. The value returned next
    // merely completes the function, and a test that expects Fetch still fails.
    ADD_FAILURE() << "loaded " << u;
    return ImageLoadFailure::Fetch;
  }

  // Declared before the server, and so destroyed after it, because the route handlers read these
  // bytes through the fixture.
  std::string png;
  DevServer server;
  std::shared_ptr<http::CurlEngine> engine = std::make_shared<http::CurlEngine>();
  async::WorkerPool pool{2};
  testing::TempDirectory temp;
};

TEST_F(ImageLoaderDevServer, MemoryHitThenDiskHitAfterARestart) {
  {
    auto loader = makeLoader();
    const LoadedImage first = runLoad(*loader, url("scene.png"));
    EXPECT_EQ(first.source, ImageSource::Network);
    // Premultiplied ARGB: alpha 0x80 is 128, and the colour channels are already scaled by it to
    // 100, 50 and 25.
    EXPECT_EQ(first.bitmap.pixel(0, 1), 0x80643219u);
    EXPECT_EQ(runLoad(*loader, url("scene.png")).source, ImageSource::Memory);
  }
  auto restarted = makeLoader();
  const LoadedImage fromDisk = runLoad(*restarted, url("scene.png"));
  EXPECT_EQ(fromDisk.source, ImageSource::Disk);
  EXPECT_EQ(fromDisk.bitmap.pixel(0, 1), 0x80643219u);

  const auto requests = server.captured();
  // Three loads, one request: the memory hit and the disk hit never reached the server.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/images/scene.png");
}

TEST_F(ImageLoaderDevServer, SendsNoCredentialsEvenAfterTheServerSetsACookie) {
  auto loader = makeLoader();
  runLoad(*loader, url("scene.png"));
  // The second load must use another URL, since scene.png would now come from memory and send
  // nothing. The cookie's path is /, so a client that kept cookies would send it with this
  // request.
  EXPECT_EQ(failureOf(*loader, url("corrupt.png")), ImageLoadFailure::Decode);
  const auto requests = server.captured();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_FALSE(request.header("Authorization")) << request.path;
    EXPECT_FALSE(request.header("Cookie")) << request.path;
  }
}

TEST_F(ImageLoaderDevServer, FailuresDrawNothingAndCacheNothing) {
  // The limit of 1024 bytes is above the small sample picture, so corrupt.png still gets as far as
  // the decoder, while both huge replies go over it.
  auto loader = makeLoader({.maxBodyBytes = 1024});
  EXPECT_EQ(failureOf(*loader, url("corrupt.png")), ImageLoadFailure::Decode);
  EXPECT_EQ(failureOf(*loader, url("missing.png")), ImageLoadFailure::Fetch);
  EXPECT_EQ(failureOf(*loader, url("moved.png")), ImageLoadFailure::Fetch);  // redirects are not followed
  EXPECT_EQ(failureOf(*loader, url("huge.png")), ImageLoadFailure::Fetch);
  EXPECT_EQ(failureOf(*loader, url("huge-chunked.png")), ImageLoadFailure::Fetch);
  for (const char* name : {"corrupt.png", "missing.png", "moved.png", "huge.png", "huge-chunked.png"}) {
    EXPECT_FALSE(loader->memoryCached(url(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "images" / DiskCache::fileNameFor(url(name)))) << name;
  }
}

TEST_F(ImageLoaderDevServer, FileUrlIsRefusedWithoutARequest) {
  auto loader = makeLoader();
  EXPECT_EQ(failureOf(*loader, "file:///etc/passwd"), ImageLoadFailure::UnsupportedUrl);
  EXPECT_EQ(failureOf(*loader, "file://" + server.baseUrl().substr(7) + "/images/scene.png"),
            ImageLoadFailure::UnsupportedUrl);
  EXPECT_TRUE(server.captured().empty());
}

}  // namespace
}  // namespace talvora::platform::image
