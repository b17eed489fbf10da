/*
 * Exercises the image loader against a fake fetcher on a virtual clock, with a real worker pool
 * and real caches in a temporary directory. Tests tell where a picture came from by its source,
 * and count the fetcher's recorded requests to prove that a cache or a shared load was used. Loads
 * that are simply awaited go through load, while those that must overlap or be cancelled go
 * through start, after which the test moves the clock by hand. A fetch delay of 100 ms gives such
 * tests a point in the middle of a fetch at which to act.
 */
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/image/image_loader.hpp"
#include "tests/platform/image/fake_fetcher.hpp"
#include "tests/platform/image/image_fixtures.hpp"
#include "tests/platform/image/temp_directory.hpp"

namespace talvora::platform::image {
namespace {

namespace fs = std::filesystem;
using async::Task;
using async::testing::VirtualTimeLoop;

using testing::FakeFetcher;

// The one URL that the fixture gives a valid picture; a test that needs another body adds it to
// the fetcher's map.
const std::string kUrl = "https://cdn.example/scene.png";

class ImageLoaderTest : public ::testing::Test {
 protected:
  ImageLoaderTest() : fetcher(std::make_shared<FakeFetcher>()), pool(2) {
    fetcher->bodies[kUrl] = encodePng(testing::sampleImage());
  }

  static std::string encodePng(const testing::RgbaImage& img) { return testing::encodePng(img); }

  fs::path cacheDir() const { return temp.path() / "images"; }

  // Two calls give two independent memory caches over one disk directory, with the fetcher and the
  // pool shared. A second loader built from a fresh call therefore sees what a restarted app would
  // see.
  ImageLoaderOptions options() {
    ImageLoaderOptions o;
    o.fetcher = fetcher;
    o.memoryCache = std::make_shared<MemoryCache>(1 << 20);
    o.diskCache = std::make_shared<DiskCache>(cacheDir(), 1 << 20);
    o.workers = &pool;
    return o;
  }

  // Runs one load to its end and returns its outcome.
  LoadedImage load(ImageLoader& loader, const std::string& url) { return loop.run(loader.load(url)); }

  // Exceptions other than ImageLoadError pass through and fail the test. A load that succeeds is
  // recorded as a failure before the filler value is returned.
  ImageLoadFailure failureOf(ImageLoader& loader, const std::string& url) {
    try {
      load(loader, url);
    } catch (const ImageLoadError& e) {
      return e.failure();
    }
    ADD_FAILURE() << "loaded " << url;
    return ImageLoadFailure::Fetch;
  }

  // Both members are empty while the load is pending; afterwards exactly one is set.
  struct Outcome {
    std::optional<LoadedImage> image;
    std::exception_ptr error;
  };
  // Starts a load without waiting for it. The loader and the outcome are held by reference, so
  // both must outlive their use by the job. The returned job may be dropped without stopping the
  // load; keep it only to cancel.
  async::Job start(ImageLoader& loader, const std::string& url, Outcome& outcome) {
    // The lambda captures nothing and takes what it needs as parameters, which are stored in the
    // coroutine frame. Captures would live in the lambda object, which is gone once start returns,
    // while the coroutine is still running.
    auto run = [](ImageLoader& l, std::string u, Outcome& o) -> Task<void> {
      try {
        o.image = co_await l.load(u);
      } catch (...) {
        o.error = std::current_exception();
      }
    };
    return async::launch(loop.executor(), run(loader, url, outcome));
  }

  testing::TempDirectory temp;
  std::shared_ptr<FakeFetcher> fetcher;
  async::WorkerPool pool;
  VirtualTimeLoop loop;
};

TEST_F(ImageLoaderTest, SecondLoadHitsMemoryAndANewLoaderHitsDisk) {
  const auto expected = testing::premultipliedArgb(testing::sampleImage());
  {
    ImageLoader loader(options());
    // This coroutine does use captures, which is fine because the lambda is a named local that
    // outlives the run.
    auto onCaller = [&loader, this]() -> Task<std::pair<LoadedImage, bool>> {
      auto image = co_await loader.load(kUrl);
      co_return std::pair{image, loop.context().get_executor().running_in_this_thread()};
    };
    const auto [first, onLoop] = loop.run(onCaller());
    EXPECT_TRUE(onLoop) << "the result must come back on the caller's executor";
    EXPECT_EQ(first.source, ImageSource::Network);
    EXPECT_EQ(first.url, kUrl);
    EXPECT_EQ(std::vector<std::uint32_t>(first.bitmap.pixels().begin(), first.bitmap.pixels().end()), expected);

    const LoadedImage second = load(loader, kUrl);
    EXPECT_EQ(second.source, ImageSource::Memory);
    // The same address means the memory hit shares the decoded pixels instead of decoding again.
    EXPECT_EQ(second.bitmap.data(), first.bitmap.data());
    EXPECT_EQ(fetcher->requests.size(), 1u);
  }
  // A restart: a new loader with an empty memory cache over the same directory.
  ImageLoader restarted(options());
  const LoadedImage fromDisk = load(restarted, kUrl);
  EXPECT_EQ(fromDisk.source, ImageSource::Disk);
  EXPECT_EQ(std::vector<std::uint32_t>(fromDisk.bitmap.pixels().begin(), fromDisk.bitmap.pixels().end()), expected);
  EXPECT_EQ(fetcher->requests.size(), 1u);
  // The disk hit has also filled the new memory cache.
  EXPECT_EQ(load(restarted, kUrl).source, ImageSource::Memory);
}

TEST_F(ImageLoaderTest, UrlsOtherThanHttpAreRefusedWithoutAnyIo) {
  ImageLoader loader(options());
  for (const std::string url :
       {"file:///etc/passwd", "data:image/png;base64,iVBORw0KGgo=", "ftp://cdn.example/a.png", "/relative.png", ""}) {
    // A valid body is registered under each refused URL, so a loader that did ask the fetcher
    // would succeed and not fail for want of a picture.
    fetcher->bodies[url] = fetcher->bodies[kUrl];
    EXPECT_EQ(failureOf(loader, url), ImageLoadFailure::UnsupportedUrl) << url;
  }
  EXPECT_TRUE(fetcher->requests.empty());
  // Building the options does not create the directory, so its existence would show that a load
  // had used the disk cache.
  EXPECT_FALSE(fs::exists(cacheDir())) << "the disk cache was touched";
}

TEST_F(ImageLoaderTest, CorruptImageFailsAndIsCachedNowhere) {
  const std::string png = fetcher->bodies[kUrl];
  const std::string corrupt = "https://cdn.example/corrupt.png";
  const std::string truncated = "https://cdn.example/truncated.png";
  // The first 12 bytes are the 8-byte PNG signature and the length of the first chunk. The data is
  // thus still recognised as PNG and fails inside that decoder.
  fetcher->bodies[corrupt] = png.substr(0, 12) + std::string(300, '\x01');
  fetcher->bodies[truncated] = png.substr(0, png.size() / 2);
  ImageLoader loader(options());
  for (const auto& url : {corrupt, truncated}) {
    EXPECT_EQ(failureOf(loader, url), ImageLoadFailure::Decode) << url;
    EXPECT_FALSE(loader.memoryCached(url));
    EXPECT_FALSE(fs::exists(cacheDir() / DiskCache::fileNameFor(url)));
    // Nothing was remembered: the next attempt asks again.
    EXPECT_EQ(failureOf(loader, url), ImageLoadFailure::Decode);
  }
  // Two URLs with two attempts each make four requests; a remembered failure would give fewer.
  EXPECT_EQ(fetcher->requests.size(), 4u);
}

TEST_F(ImageLoaderTest, FetchFailureIsReportedWithItsReason) {
  ImageLoader loader(options());
  const std::string missing = "https://cdn.example/missing.png";
  try {
    load(loader, missing);
    FAIL() << "loaded";
  } catch (const ImageLoadError& e) {
    EXPECT_EQ(e.failure(), ImageLoadFailure::Fetch);
    // The fetcher has no body for this URL and answers 404, and that status must survive into the
    // loader's message.
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
  }
}

TEST_F(ImageLoaderTest, DiskCopyThatNoLongerDecodesIsDroppedAndFetchedAgain) {
  {
    DiskCache disk(cacheDir(), 1 << 20);
    // A correct PNG signature followed by text stands for a file damaged on disk.
    ASSERT_TRUE(disk.write(kUrl, "\x89PNG\r\n\x1a\n but damaged"));
  }
  ImageLoader loader(options());
  EXPECT_EQ(load(loader, kUrl).source, ImageSource::Network);
  DiskCache disk(cacheDir(), 1 << 20);
  // Read through a separate cache object, so this sees what is really in the directory: the
  // damaged copy has been replaced by the fetched bytes.
  EXPECT_EQ(disk.read(kUrl), fetcher->bodies[kUrl]);
}

// All three loads start before the clock moves, so the later two find the first still in progress
// and join it. Equal data addresses show that the picture was decoded once as well as fetched
// once.
TEST_F(ImageLoaderTest, ConcurrentLoadsOfOneUrlShareOneFetch) {
  fetcher->delayMillis = 100;
  ImageLoader loader(options());
  Outcome a, b, c;
  start(loader, kUrl, a);
  start(loader, kUrl, b);
  start(loader, kUrl, c);
  loop.advanceUntilIdle();
  ASSERT_TRUE(a.image && b.image && c.image);
  EXPECT_EQ(fetcher->requests.size(), 1u);
  EXPECT_EQ(a.image->bitmap.data(), b.image->bitmap.data());
  EXPECT_EQ(a.image->bitmap.data(), c.image->bitmap.data());
}

TEST_F(ImageLoaderTest, CancellingOneWaiterLeavesTheSharedLoadToTheOthers) {
  fetcher->delayMillis = 100;
  ImageLoader loader(options());
  Outcome first, second;
  auto job = start(loader, kUrl, first);
  start(loader, kUrl, second);
  // Halfway through the fetch. The job cancelled next is the one that began the load, so the
  // shared work must not belong to its first caller.
  loop.advanceBy(50);
  job.cancel();
  loop.advanceUntilIdle();
  ASSERT_TRUE(first.error);
  EXPECT_TRUE(async::isCancellation(first.error));
  ASSERT_TRUE(second.image);
  EXPECT_EQ(second.image->source, ImageSource::Network);
  EXPECT_EQ(fetcher->cancelled, 0);
}

TEST_F(ImageLoaderTest, LastWaiterGivingUpAbandonsTheFetch) {
  fetcher->delayMillis = 100;
  ImageLoader loader(options());
  Outcome first;
  auto job = start(loader, kUrl, first);
  loop.advanceBy(50);
  job.cancel();
  loop.advanceUntilIdle();
  EXPECT_TRUE(first.error && async::isCancellation(first.error));
  // With no one left waiting, the cancellation reaches the fetcher, unlike in the test above where
  // a second waiter keeps the fetch going.
  EXPECT_EQ(fetcher->cancelled, 1);
  EXPECT_FALSE(loader.memoryCached(kUrl));

  // A later load starts afresh.
  EXPECT_EQ(load(loader, kUrl).source, ImageSource::Network);
  EXPECT_EQ(fetcher->requests.size(), 2u);
}

TEST_F(ImageLoaderTest, DestroyingTheLoaderCancelsWhatItIsLoading) {
  fetcher->delayMillis = 100;
  auto loader = std::make_unique<ImageLoader>(options());
  Outcome outcome;
  start(*loader, kUrl, outcome);
  loop.advanceBy(10);
  loader.reset();
  // The loader is already gone here; running the loop lets the cancellation reach the waiting
  // coroutine, which must end with an error and not hang.
  loop.advanceUntilIdle();
  EXPECT_TRUE(outcome.error && async::isCancellation(outcome.error));
  EXPECT_EQ(fetcher->cancelled, 1);
}

// Both caches are optional: with neither set, a repeated load goes to the network again, and
// memoryCached answers false.
TEST_F(ImageLoaderTest, WorksWithoutCaches) {
  ImageLoaderOptions o;
  o.fetcher = fetcher;
  o.workers = &pool;
  ImageLoader loader(o);
  EXPECT_EQ(load(loader, kUrl).source, ImageSource::Network);
  EXPECT_EQ(load(loader, kUrl).source, ImageSource::Network);
  EXPECT_FALSE(loader.memoryCached(kUrl));
}

}  // namespace
}  // namespace talvora::platform::image
