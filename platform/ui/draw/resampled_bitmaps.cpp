#include "platform/ui/draw/resampled_bitmaps.hpp"

#include <bit>
#include <functional>
#include <utility>

#include <cairo.h>
#include <boost/asio/post.hpp>

#include "platform/async/external_work.hpp"
#include "platform/async/worker_pool.hpp"

namespace talvora::ui {

namespace {

// The part of source (of its own width and height) scaled to width x height with filter.
// A picture of that very size is copied, keeping its format. Null when no surface can be made.
// Reads only its arguments: runs on any thread.
cairo_surface_t* scaledCopy(cairo_surface_t* source, int sourceWidth, int sourceHeight, int width, int height,
                            ScaledPart part, int filter) {
  const bool ownSize = width == sourceWidth && height == sourceHeight;
  const bool opaqueCopy = ownSize && cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24;
  cairo_surface_t* scaled =
      detail::newSurface(part.width(), part.height(), opaqueCopy ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
  if (!scaled) return nullptr;
  cairo_t* cr = cairo_create(scaled);
  cairo_translate(cr, -part.left, -part.top);
  if (!ownSize) cairo_scale(cr, static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), ownSize ? CAIRO_FILTER_NEAREST : static_cast<cairo_filter_t>(filter));
  // The edge pixels stay whole: the scaled picture ends on a pixel boundary.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scaled);
  return opaqueCopy ? scaled : detail::withoutAlphaIfOpaque(scaled);
}

std::size_t bytesOf(ScaledPart part) {
  return static_cast<std::size_t>(part.width()) * static_cast<std::size_t>(part.height()) * 4;
}

}  // namespace

std::size_t ResampledBitmaps::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<const void*>()(k.bitmap);
  for (std::uint64_t v :
       {std::uint64_t(k.width), std::uint64_t(k.height), std::uint64_t(k.part.left), std::uint64_t(k.part.top),
        std::uint64_t(k.part.right), std::uint64_t(k.part.bottom), std::uint64_t(k.filter), std::uint64_t{k.alpha}}) {
    h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

cairo_surface_t* ResampledBitmaps::find(const Key& key, const ImageBitmap& bitmap) {
  const auto it = shelf_.find(key);
  if (it == shelf_.entries().end()) return nullptr;
  if (it->source.lock().get() != bitmap.surface()) {
    shelf_.erase(it);  // a new bitmap at a freed one's address
    return nullptr;
  }
  shelf_.use(it, cache_.frame_, cache_.nextUse());
  return it->picture;
}

cairo_surface_t* ResampledBitmaps::findOrClaim(std::unique_lock<std::mutex>& lock, const Key& key,
                                               const ImageBitmap& bitmap) {
  for (;;) {
    if (cairo_surface_t* found = find(key, bitmap)) return found;
    if (making_.insert(key).second) return nullptr;
    made_.wait(lock);
  }
}

void ResampledBitmaps::made(const Key& key) {
  making_.erase(key);
  made_.notify_all();
}

cairo_surface_t* ResampledBitmaps::keep(std::unique_lock<std::mutex>& lock, const Key& key, const ImageBitmap& bitmap,
                                        cairo_surface_t* picture, std::size_t bytes) {
  made(key);
  if (!picture) return nullptr;
  const std::uint64_t use = cache_.nextUse();
  shelf_.keep({key, bitmap.weakSurface(), picture, bytes, cache_.frame_, use});
  lock.unlock();
  cache_.trimTo(cache_.maxBytes_, use);
  return picture;
}

cairo_surface_t* ResampledBitmaps::get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter,
                                       float alpha, bool* pending) {
  if (bitmap.empty() || width <= 0 || height <= 0 || part.width() <= 0 || part.height() <= 0) return nullptr;
  const std::size_t bytes = bytesOf(part);
  if (bytes > cache_.maxBytes_ / 2) return nullptr;
  const bool faded = alpha < 1 && alpha > 0;
  const Key key{bitmap.surface(), width, height, part, filter, std::bit_cast<std::uint32_t>(faded ? alpha : 1.0f)};
  std::unique_lock lock(mutex_);
  if (cairo_surface_t* found = findOrClaim(lock, key, bitmap)) return found;
  // This thread makes the picture now, outside the lock; another wanting it waits for it.
  if (faded) {
    // The faded copy is the picture at full strength painted with the alpha onto nothing:
    // the pixels that painting it with the alpha composes.
    lock.unlock();
    cairo_surface_t* whole = nullptr;
    try {
      whole = get(bitmap, width, height, part, filter, 1, pending);
    } catch (...) {
      lock.lock();
      made(key);
      throw;
    }
    cairo_surface_t* fade = whole ? detail::newSurface(part.width(), part.height()) : nullptr;
    if (fade) {
      cairo_t* cr = cairo_create(fade);
      cairo_set_source_surface(cr, whole, 0, 0);
      cairo_paint_with_alpha(cr, alpha);
      cairo_destroy(cr);
      cairo_surface_flush(fade);
    }
    lock.lock();
    return keep(lock, key, bitmap, fade, bytes);
  }
  // A bitmap drawn at its own size (the picture made for the density) is copied; any other
  // size is resampled with the filter, on a worker when the caller can wait for it.
  const bool ownSize = width == bitmap.width() && height == bitmap.height();
  // A small picture costs less to scale here than a frame without it (a cached thumbnail
  // shows in the first frame).
  const double work = static_cast<double>(bitmap.width()) * bitmap.height() + static_cast<double>(width) * height;
  if (!ownSize && pending && scaler_ && work > ScaledImageCache::kScaleInFrame) {
    made(key);
    *pending = true;
    startScaling(key, bitmap);
    return nullptr;
  }
  lock.unlock();
  cairo_surface_t* scaled = scaledCopy(bitmap.surface(), bitmap.width(), bitmap.height(), width, height, part, filter);
  lock.lock();
  if (scaled && !ownSize) ++resamplings_;
  return keep(lock, key, bitmap, scaled, bytes);
}

cairo_surface_t* ResampledBitmaps::otherSize(const ImageBitmap& bitmap, int& width, int& height, ScaledPart& part) {
  const std::lock_guard lock(mutex_);
  const std::uint32_t whole = std::bit_cast<std::uint32_t>(1.0f);
  for (auto& e : shelf_.entries()) {
    if (e.key.bitmap != bitmap.surface() || e.key.alpha != whole) continue;
    if (e.source.lock().get() != bitmap.surface()) continue;
    width = e.key.width;
    height = e.key.height;
    part = e.key.part;
    e.lastFrame = cache_.frame_;
    return e.picture;
  }
  return nullptr;
}

void ResampledBitmaps::scaleOn(platform::async::WorkerPool& workers, platform::async::Executor home,
                               std::function<void()> ready) {
  const std::lock_guard lock(mutex_);
  scaler_ = std::make_unique<Scaler>(Scaler{&workers, std::move(home), std::move(ready)});
}

void ResampledBitmaps::scaleOnCaller() {
  const std::lock_guard lock(mutex_);
  scaler_.reset();
}

std::size_t ResampledBitmaps::scaling() {
  const std::lock_guard lock(mutex_);
  return scaling_.size();
}

void ResampledBitmaps::startScaling(const Key& key, const ImageBitmap& bitmap) {
  // One job per bitmap: a box that changes size every frame is not scaled for every size.
  if (!scaling_.try_emplace(key.bitmap, key).second) return;
  platform::async::ExternalWork hold(scaler_->home);
  boost::asio::post(scaler_->workers->executor(), [hold = std::move(hold), key, bitmap, self = self_.ref()]() mutable {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> made(
        scaledCopy(bitmap.surface(), bitmap.width(), bitmap.height(), key.width, key.height, key.part, key.filter),
        &cairo_surface_destroy);
    hold.postBack([key, bitmap = std::move(bitmap), self, made = std::move(made)]() mutable {
      // On the cache's own thread: it is gone, or takes the copy.
      if (ResampledBitmaps* owner = self.get()) owner->arrived(key, bitmap, made.release());
    });
  });
}

void ResampledBitmaps::arrived(const Key& key, const ImageBitmap& bitmap, cairo_surface_t* made) {
  std::function<void()> ready;
  std::uint64_t kept = 0;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = scaling_.find(key.bitmap); it != scaling_.end() && it->second == key) scaling_.erase(it);
    if (made && !shelf_.contains(key) && bytesOf(key.part) <= cache_.maxBytes_ / 2) {
      ++scaledOnWorkers_;
      kept = cache_.nextUse();
      shelf_.keep({key, bitmap.weakSurface(), made, bytesOf(key.part), cache_.frame_, kept});
    } else if (made) {
      cairo_surface_destroy(made);
    }
    if (scaler_) ready = scaler_->ready;
  }
  if (kept) cache_.trimTo(cache_.maxBytes_, kept);
  if (ready) ready();
}

}  // namespace talvora::ui
