#include "platform/image/image_loader.hpp"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/async/job.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/image/image_decoder.hpp"
#include "platform/image/image_url.hpp"

namespace talvora::platform::image {

namespace async = talvora::platform::async;

namespace {

// One fetch and decode of a URL, shared by every caller waiting for it.
struct InFlight {
  async::MutableStateFlow<bool> done{false};
  // Written before `done` turns true and read only after, so the flow's lock orders them.
  std::optional<LoadedImage> result;
  std::exception_ptr error;
  async::Job job;
  int waiters = 0;  // guarded by LoaderState::mutex
};

}  // namespace

struct detail::LoaderState {
  explicit LoaderState(ImageLoaderOptions o) : options(std::move(o)) {
    if (!options.fetcher) throw std::invalid_argument("an image loader needs a fetcher");
    if (!options.workers) options.workers = &async::defaultWorkerPool();
  }

  ImageLoaderOptions options;
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<InFlight>> inFlight;

  void remember(const std::string& key, const Bitmap& bitmap) {
    if (options.memoryCache) options.memoryCache->put(key, bitmap);
  }
};

namespace {

using SharedPtr = std::shared_ptr<detail::LoaderState>;

// What the memory cache and the loads in flight know a picture by: its address, and the size
// it is drawn at when that bounds it (a URL we fetch holds no line break).
std::string keyOf(const std::string& url, const DrawnSize& drawn) {
  if (!drawn.bounded()) return url;
  return url + "\n" + std::to_string(drawn.width) + "x" + std::to_string(drawn.height) + (drawn.cover ? "c" : "f");
}

}  // namespace

ImageLoaderOptions defaultImageLoaderOptions(std::shared_ptr<ImageFetcher> fetcher) {
  ImageLoaderOptions options;
  options.fetcher = std::move(fetcher);
  options.memoryCache = std::make_shared<MemoryCache>(kDefaultMemoryCacheBytes);
  if (auto directory = defaultImageCacheDirectory()) {
    options.diskCache = std::make_shared<DiskCache>(*directory, kDefaultDiskCacheBytes);
  }
  return options;
}

ImageLoader::ImageLoader(ImageLoaderOptions options)
    : shared_(std::make_shared<detail::LoaderState>(std::move(options))) {}

ImageLoader::~ImageLoader() {
  std::lock_guard lock(shared_->mutex);
  for (auto& [url, flight] : shared_->inFlight) flight->job.cancel();
  shared_->inFlight.clear();
}

std::optional<Bitmap> ImageLoader::memoryCached(const std::string& url, const DrawnSize& drawn) const {
  if (!shared_->options.memoryCache) return std::nullopt;
  if (auto hit = shared_->options.memoryCache->get(keyOf(url, drawn))) return hit;
  if (!drawn.bounded()) return std::nullopt;
  // The picture at its own size serves any box it is not larger than.
  auto whole = shared_->options.memoryCache->get(url);
  if (whole && decodedSize(whole->width(), whole->height(), drawn) != PixelSize{whole->width(), whole->height()})
    return std::nullopt;
  return whole;
}

namespace {

// The disk copy, or nothing when it is missing or no longer decodes (then it is dropped).
async::Task<std::optional<Bitmap>> fromDisk(SharedPtr shared, std::string url, DrawnSize drawn) {
  auto disk = shared->options.diskCache;
  if (!disk) co_return std::nullopt;
  const DecodeLimits limits = shared->options.limits;
  auto readAndDecode = [disk, url, limits, drawn]() -> std::optional<Bitmap> {
    std::optional<std::string> bytes;
    async::ignoreFailure([&] { bytes = disk->read(url); });  // an unreadable cache is a miss
    if (!bytes) return std::nullopt;
    try {
      return decodeImage(*bytes, limits, drawn);
    } catch (const ImageDecodeError& e) {
      // A copy is damaged only when its format's decoder could read it.
      if (e.failure() != DecodeFailure::Unavailable) disk->remove(url);
      return std::nullopt;
    }
  };
  co_return co_await async::onWorker(*shared->options.workers, readAndDecode);
}

async::Task<std::string> fetchBytes(SharedPtr shared, std::string url) {
  try {
    co_return co_await shared->options.fetcher->fetch(url);
  } catch (const ImageLoadError&) {
    throw;
  } catch (const std::exception& e) {
    if (!async::isOrdinaryFailure(e)) throw;
    throw ImageLoadError(ImageLoadFailure::Fetch, e.what());
  }
}

async::Task<LoadedImage> loadUncached(SharedPtr shared, std::string url, DrawnSize drawn) {
  const std::string key = keyOf(url, drawn);
  if (auto bitmap = co_await fromDisk(shared, url, drawn)) {
    shared->remember(key, *bitmap);
    co_return LoadedImage{url, *bitmap, ImageSource::Disk};
  }
  std::string bytes = co_await fetchBytes(shared, url);
  auto disk = shared->options.diskCache;
  const DecodeLimits limits = shared->options.limits;
  auto decodeAndStore = [bytes = std::move(bytes), disk, url, limits, drawn]() -> Bitmap {
    Bitmap bitmap = decodeImage(bytes, limits, drawn);
    // Keeping a copy is a courtesy; the picture itself is fine.
    if (disk) async::ignoreFailure([&] { disk->write(url, bytes); });
    return bitmap;
  };
  Bitmap bitmap;
  try {
    bitmap = co_await async::onWorker(*shared->options.workers, decodeAndStore);
  } catch (const ImageDecodeError& e) {
    throw ImageLoadError(ImageLoadFailure::Decode, e.what());
  }
  shared->remember(key, bitmap);
  co_return LoadedImage{url, std::move(bitmap), ImageSource::Network};
}

async::Task<void> runFlight(SharedPtr shared, std::string url, DrawnSize drawn, std::shared_ptr<InFlight> flight) {
  const std::string key = keyOf(url, drawn);
  std::exception_ptr error;
  try {
    flight->result = co_await loadUncached(shared, url, drawn);
  } catch (...) {
    // Every outcome, a cancellation included, goes to the waiters.
    error = std::current_exception();
  }
  flight->error = error;
  {
    std::lock_guard lock(shared->mutex);
    if (auto it = shared->inFlight.find(key); it != shared->inFlight.end() && it->second == flight) {
      shared->inFlight.erase(it);
    }
  }
  flight->done.setValue(true);
  if (error && async::isCancellation(error)) std::rethrow_exception(error);
}

// Leaving a wait, by any path; the last waiter to give up abandons the load.
struct WaitGuard {
  SharedPtr shared;
  std::string key;
  std::shared_ptr<InFlight> flight;
  ~WaitGuard() {
    std::lock_guard lock(shared->mutex);
    if (--flight->waiters > 0 || flight->done.value()) return;
    flight->job.cancel();
    if (auto it = shared->inFlight.find(key); it != shared->inFlight.end() && it->second == flight) {
      shared->inFlight.erase(it);
    }
  }
};

}  // namespace

async::Task<LoadedImage> ImageLoader::load(std::string url, DrawnSize drawn) {
  if (!isFetchableImageUrl(url)) {
    throw ImageLoadError(ImageLoadFailure::UnsupportedUrl, "only http and https images are loaded");
  }
  co_await async::ensureActive();
  if (auto hit = memoryCached(url, drawn)) co_return LoadedImage{url, *hit, ImageSource::Memory};

  auto shared = shared_;
  auto executor = co_await boost::asio::this_coro::executor;
  std::shared_ptr<InFlight> flight;
  {
    std::lock_guard lock(shared->mutex);
    const std::string key = keyOf(url, drawn);
    auto& slot = shared->inFlight[key];
    if (!slot) {
      slot = std::make_shared<InFlight>();
      slot->job = async::launch(executor, runFlight(shared, url, drawn, slot));
    }
    flight = slot;
    ++flight->waiters;
  }
  {
    WaitGuard guard{shared, keyOf(url, drawn), flight};
    const auto finished = [](bool done) { return done; };
    co_await flight->done.first(finished);
  }
  if (flight->error) std::rethrow_exception(flight->error);
  co_return *flight->result;
}

}  // namespace talvora::platform::image
