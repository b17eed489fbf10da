#pragma once
// The half of the scaled-image cache that keeps bitmaps resampled to the device size they
// are drawn at, and the workers that resample them (scaled_image_cache.hpp says what the
// calls do). Its lock is held only to look up and keep: the resampling runs outside it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/async/task.hpp"
#include "platform/base/weak_ref.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/draw/picture_shelf.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"

namespace talvora::platform::async {
class WorkerPool;
}

namespace talvora::ui {

class ResampledBitmaps {
 public:
  explicit ResampledBitmaps(ScaledImageCache& cache) : cache_(cache) {}
  ResampledBitmaps(const ResampledBitmaps&) = delete;
  ResampledBitmaps& operator=(const ResampledBitmaps&) = delete;

  cairo_surface_t* get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter, float alpha,
                       bool* pending);
  cairo_surface_t* otherSize(const ImageBitmap& bitmap, int& width, int& height, ScaledPart& part);
  void scaleOn(platform::async::WorkerPool& workers, platform::async::Executor home, std::function<void()> ready);
  void scaleOnCaller();
  std::size_t scaling();

  std::size_t bytes() const noexcept { return shelf_.bytes(); }
  std::size_t entries() const noexcept { return shelf_.size(); }
  std::uint64_t resamplings() const noexcept { return resamplings_; }
  std::uint64_t scaledOnWorkers() const noexcept { return scaledOnWorkers_; }

 private:
  friend class ScaledImageCache;  // trims, ends frames and hands pictures over under mutex_

  struct Key {
    const void* bitmap;
    int width, height;
    ScaledPart part;
    int filter;
    std::uint32_t alpha;  // bits of the float
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  using Shelf = detail::PictureShelf<Key, KeyHash>;

  // The picture kept for key, used now; null when there is none (or its bitmap is not the
  // one at that address any more, which drops it). Under the lock.
  cairo_surface_t* find(const Key& key, const ImageBitmap& bitmap);
  // Waits while another thread makes key's picture; then the one it made, else null, and
  // this thread makes it (until made() is told). Under the lock.
  cairo_surface_t* findOrClaim(std::unique_lock<std::mutex>& lock, const Key& key, const ImageBitmap& bitmap);
  void made(const Key& key);
  // Keeps what this thread made (or what another made meanwhile, destroying this copy), and
  // trims the cache with it; the picture to draw.
  cairo_surface_t* keep(std::unique_lock<std::mutex>& lock, const Key& key, const ImageBitmap& bitmap,
                        cairo_surface_t* picture, std::size_t bytes);
  void startScaling(const Key& key, const ImageBitmap& bitmap);
  void arrived(const Key& key, const ImageBitmap& bitmap, cairo_surface_t* made);

  struct Scaler {
    platform::async::WorkerPool* workers = nullptr;
    platform::async::Executor home;
    std::function<void()> ready;
  };

  ScaledImageCache& cache_;
  std::mutex mutex_;
  Shelf shelf_;
  // Pictures being made in get by some thread, outside the lock; made_ tells when one is.
  std::unordered_set<Key, KeyHash> making_;
  std::condition_variable made_;
  std::uint64_t resamplings_ = 0;
  std::uint64_t scaledOnWorkers_ = 0;
  std::unique_ptr<Scaler> scaler_;
  // Bitmaps with a copy being made on a worker, and the keys they are made for.
  std::unordered_map<const void*, Key> scaling_;
  // Null once the cache is gone: what comes back from a worker then is dropped.
  platform::base::WeakRefSource<ResampledBitmaps> self_{this};
};

}  // namespace talvora::ui
