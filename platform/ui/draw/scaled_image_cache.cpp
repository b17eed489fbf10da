/*
 * Keeps resampled bitmaps and drawings on two shelves, each with its own mutex, under one byte
 * limit, one frame counter and one use clock. Lookups go to the half concerned; trimming, ending a
 * frame and clearing lock both halves and treat them as one list ordered by last use. Code that
 * already holds either mutex must release it before calling these.
 */
#include "platform/ui/draw/scaled_image_cache.hpp"

#include <mutex>
#include <utility>

#include <cairo.h>

#include "platform/base/picture_budget.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/fingerprinted_drawings.hpp"
#include "platform/ui/draw/resampled_bitmaps.hpp"

namespace talvora::ui {

ScaledImageCache::ScaledImageCache(std::size_t maxBytes)
    : maxBytes_(maxBytes),
      bitmaps_(std::make_unique<ResampledBitmaps>(*this)),
      drawings_(std::make_unique<FingerprintedDrawings>(*this)) {}

ScaledImageCache::~ScaledImageCache() { clear(); }

// The surface stays the shelf's: no reference is added for the caller, so it lasts only until the
// entry is erased. Null is an ordinary answer, for instance for a picture above half of maxBytes_.
cairo_surface_t* ScaledImageCache::get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter,
                                       float alpha, bool* pending) {
  return bitmaps_->get(bitmap, width, height, part, filter, alpha, pending);
}

cairo_surface_t* ScaledImageCache::otherSize(const ImageBitmap& bitmap, int& width, int& height, ScaledPart& part) {
  return bitmaps_->otherSize(bitmap, width, height, part);
}

void ScaledImageCache::scaleOn(platform::async::WorkerPool& workers, platform::async::Executor home,
                               std::function<void()> ready) {
  bitmaps_->scaleOn(workers, std::move(home), std::move(ready));
}

// Copies already being made on workers still arrive and are kept; only the ready callback is no
// longer called.
void ScaledImageCache::scaleOnCaller() { bitmaps_->scaleOnCaller(); }
std::size_t ScaledImageCache::scaling() { return bitmaps_->scaling(); }

cairo_surface_t* ScaledImageCache::rendered(std::uint64_t content, int width, int height,
                                            platform::base::FunctionRef<void(cairo_t*)> render) {
  return drawings_->rendered(content, width, height, render);
}

bool ScaledImageCache::seenBefore(std::uint64_t content) { return drawings_->seenBefore(content); }
void ScaledImageCache::keepPicture(std::uint64_t content, cairo_surface_t* picture) {
  drawings_->keepPicture(content, picture);
}
cairo_surface_t* ScaledImageCache::keptPicture(std::uint64_t content) { return drawings_->keptPicture(content); }
bool ScaledImageCache::holdsPicture(std::uint64_t content) { return drawings_->holdsPicture(content); }

std::size_t ScaledImageCache::bytes() const noexcept { return bitmaps_->bytes() + drawings_->bytes(); }
std::size_t ScaledImageCache::entries() const noexcept { return bitmaps_->entries() + drawings_->entries(); }
std::uint64_t ScaledImageCache::resamplings() const noexcept { return bitmaps_->resamplings(); }
std::uint64_t ScaledImageCache::scaledOnWorkers() const noexcept { return bitmaps_->scaledOnWorkers(); }
std::uint64_t ScaledImageCache::keptPictureUses() const noexcept { return drawings_->keptPictureUses(); }

// Erases the least recently used picture of either shelf until the total fits, sparing the one
// stamped kept. With a limit of 100, bitmaps at 70 and drawings at 50, an oldest bitmap of 30
// bytes used at 4 goes before a drawing used at 7, leaving 90.
void ScaledImageCache::trimTo(std::size_t maxBytes, std::uint64_t kept) {
  const std::scoped_lock both(bitmaps_->mutex_, drawings_->mutex_);
  auto& bitmaps = bitmaps_->shelf_;
  auto& drawings = drawings_->shelf_;
  while (bitmaps.bytes() + drawings.bytes() > maxBytes) {
    const auto b = bitmaps.oldestBut(kept);
    const auto d = drawings.oldestBut(kept);
    const bool fromBitmaps = b != bitmaps.entries().end(), fromDrawings = d != drawings.entries().end();
    // Nothing but the spared picture is left, so the total may stay above the limit.
    if (!fromBitmaps && !fromDrawings) return;
    const bool bitmapOlder = fromBitmaps && (!fromDrawings || b->lastUse < d->lastUse);
    // Most recently drawn first: the rest were drawn in this frame too, and another thread
    // may be painting them.
    if (shared_ && (bitmapOlder ? b->lastFrame : d->lastFrame) == frame_) return;
    if (bitmapOlder)
      bitmaps.erase(b);
    else
      drawings.erase(d);
  }
}

void ScaledImageCache::setMaxBytes(std::size_t maxBytes) {
  maxBytes_ = maxBytes;
  trimTo(maxBytes, 0);
}

void ScaledImageCache::prepare(const ImageBitmap& bitmap, const Rect& dst, ContentScale scale, Alignment alignment) {
  // Drawn onto a single pixel: what the cache keeps does not depend on the surface.
  cairo_surface_t* pixel = detail::newSurface(1, 1);
  if (!pixel) return;
  cairo_t* cr = cairo_create(pixel);
  // The temporary Canvas ends with this statement, before the context it draws on is destroyed.
  Canvas(cr, this).drawImage(bitmap, dst, scale, alignment);
  cairo_destroy(cr);
  cairo_surface_destroy(pixel);
}

// Empties other into this cache. The bytes stay counted in the process budget throughout: takeLast
// does not subtract them and adopt does not add them again. other must be a different cache, as
// the loop ends only when it is empty.
void ScaledImageCache::takeFrom(ScaledImageCache& other) {
  // Taken least recently used first, each as if used here now, in that order.
  const auto take = [&](std::mutex& mutex, auto& mine, auto entry, bool fromBitmap) {
    std::uint64_t use = 0;
    {
      const std::lock_guard lock(mutex);
      // A picture already kept here wins over the incoming one. A refused entry is on no shelf, so
      // its bytes and surface are given up by hand.
      if (mine.contains(entry.key) || entry.bytes > maxBytes_ / 2 || (fromBitmap && entry.source.expired())) {
        platform::base::PictureBudget::process().remove(entry.bytes);
        cairo_surface_destroy(entry.picture);
        return;
      }
      entry.lastFrame = frame_;
      entry.lastUse = use = nextUse();
      mine.adopt(std::move(entry));
    }
    // Outside the block above, because trimTo locks that same mutex.
    trimTo(maxBytes_, use);
  };
  auto& bitmaps = other.bitmaps_->shelf_;
  auto& drawings = other.drawings_->shelf_;
  for (;;) {
    std::unique_lock lock(other.bitmaps_->mutex_, std::defer_lock);
    std::unique_lock lockToo(other.drawings_->mutex_, std::defer_lock);
    std::lock(lock, lockToo);
    if (bitmaps.empty() && drawings.empty()) return;
    // Bitmaps last used at 3 and 9 and a drawing at 5 are taken as 3, 5, 9, so their relative age
    // survives the new stamps.
    const bool bitmapOlder =
        !bitmaps.empty() && (drawings.empty() || bitmaps.entries().back().lastUse < drawings.entries().back().lastUse);
    if (bitmapOlder) {
      auto entry = bitmaps.takeLast();
      lock.unlock();
      lockToo.unlock();
      take(bitmaps_->mutex_, bitmaps_->shelf_, std::move(entry), true);
    } else {
      auto entry = drawings.takeLast();
      // Both locks of other go before this cache's are taken, so two caches' locks are not held
      // together.
      lock.unlock();
      lockToo.unlock();
      take(drawings_->mutex_, drawings_->shelf_, std::move(entry), false);
    }
  }
}

void ScaledImageCache::share() { shared_ = true; }

void ScaledImageCache::unshare() {
  // Cleared before trimming, or trimTo would still stop at pictures used in this frame.
  shared_ = false;
  trimTo(maxBytes_, 0);
}

namespace {

// Drops what was not drawn for a while, or whose bitmap is gone.
template <class Shelf>
void dropIdle(Shelf& shelf, std::uint64_t frame, bool ofBitmaps) {
  for (auto it = shelf.entries().begin(); it != shelf.entries().end();) {
    const bool gone = ofBitmaps && it->source.expired();
    // frame is already the next one here. Were kIdleFrames 3, a picture last used in frame 10
    // would go at the end of frame 13, when the difference is 4.
    it = gone || frame - it->lastFrame > ScaledImageCache::kIdleFrames ? shelf.erase(it) : std::next(it);
  }
}

}  // namespace

void ScaledImageCache::endFrame() {
  const std::scoped_lock both(bitmaps_->mutex_, drawings_->mutex_);
  auto& bitmaps = bitmaps_->shelf_;
  auto& drawings = drawings_->shelf_;
  // While the process's pictures are over their budget, what this frame did not draw goes,
  // least recently drawn first.
  const auto& budget = platform::base::PictureBudget::process();
  // Both cursors walk from the oldest end to the front, the older neighbour first: bitmaps used at
  // 9 and 4 and drawings at 7 and 2 are visited as 2, 4, 7, 9. Entries used this frame are stepped
  // over and stay, so the loop can end with the budget still exceeded.
  auto b = bitmaps.entries().end();
  auto d = drawings.entries().end();
  while (budget.over()) {
    const bool fromBitmaps = b != bitmaps.entries().begin(), fromDrawings = d != drawings.entries().begin();
    if (!fromBitmaps && !fromDrawings) break;
    if (fromBitmaps && (!fromDrawings || std::prev(b)->lastUse < std::prev(d)->lastUse)) {
      --b;
      if (b->lastFrame != frame_) b = bitmaps.erase(b);
    } else {
      --d;
      if (d->lastFrame != frame_) d = drawings.erase(d);
    }
  }
  // Advanced only after the budget pass, which compares with the frame just ended; earlier, the
  // pictures just drawn would look unused.
  ++frame_;
  dropIdle(bitmaps, frame_, true);
  dropIdle(drawings, frame_, false);
}

// Destroys the kept surfaces, so a pointer from get must not be used afterwards unless its holder
// took a reference.
void ScaledImageCache::clear() {
  const std::scoped_lock both(bitmaps_->mutex_, drawings_->mutex_);
  bitmaps_->shelf_.clear();
  drawings_->shelf_.clear();
  drawings_->seen_.clear();
}

}  // namespace talvora::ui
