#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/task.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/image/bitmap.hpp"
#include "platform/image/decode_limits.hpp"
#include "platform/image/disk_cache.hpp"
#include "platform/image/drawn_size.hpp"
#include "platform/image/image_fetcher.hpp"
#include "platform/image/image_load_error.hpp"
#include "platform/image/memory_cache.hpp"

namespace talvora::platform::image {

namespace detail {
struct LoaderState;
}

enum class ImageSource { Memory, Disk, Network };

// The report of one successful load: the address, its picture (at the size it was asked
// for) and where it came from.
struct LoadedImage {
  std::string url;
  Bitmap bitmap;
  ImageSource source = ImageSource::Network;
  bool operator==(const LoadedImage&) const = default;
};

struct ImageLoaderOptions {
  std::shared_ptr<ImageFetcher> fetcher;     // required
  std::shared_ptr<MemoryCache> memoryCache;  // none: every load goes to disk or network
  std::shared_ptr<DiskCache> diskCache;      // none: nothing is kept across runs
  async::WorkerPool* workers = nullptr;      // decoding and file I/O; the default pool when null
  DecodeLimits limits;
};

// Within the process's picture budget (base::PictureBudget), which holds it and every other
// decoded or scaled picture together.
inline constexpr std::size_t kDefaultMemoryCacheBytes = 64u * 1024 * 1024;
inline constexpr std::uint64_t kDefaultDiskCacheBytes = 256u * 1024 * 1024;

// The fetcher with a memory cache of the default size and, when the environment names a
// cache directory, a disk cache of the default size there.
ImageLoaderOptions defaultImageLoaderOptions(std::shared_ptr<ImageFetcher> fetcher);

// Loads pictures by URL: the memory cache, then the disk cache, then the fetcher; decoding
// and file I/O run on the worker pool and the result comes back on the caller's executor.
// A picture is decoded for the size it is drawn at (see DrawnSize) and kept in memory per
// address and size; the disk keeps the encoded file once per address. Concurrent loads of
// one URL and size share one fetch and decode; it is abandoned only when every caller
// waiting for it has been cancelled. Only what decodes is cached.
class ImageLoader {
 public:
  explicit ImageLoader(ImageLoaderOptions options);
  // Loads still running are cancelled; their callers see Cancelled.
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  // Throws ImageLoadError: UnsupportedUrl at once, before any I/O, for anything but an http
  // or https URL; Fetch or Decode when the picture cannot be had.
  async::Task<LoadedImage> load(std::string url, DrawnSize drawn = {});

  // The picture when the memory cache holds it; no I/O, so a UI can draw it at once.
  std::optional<Bitmap> memoryCached(const std::string& url, const DrawnSize& drawn = {}) const;

 private:
  std::shared_ptr<detail::LoaderState> shared_;
};

}  // namespace talvora::platform::image
