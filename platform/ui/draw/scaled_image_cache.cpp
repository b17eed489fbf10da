#include "platform/ui/draw/scaled_image_cache.hpp"

#include <bit>
#include <cstring>
#include <functional>
#include <utility>

#include <cairo.h>
#include <boost/asio/post.hpp>

#include "platform/async/external_work.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/base/picture_budget.hpp"
#include "platform/ui/draw/canvas.hpp"

namespace talvora::ui {

std::size_t ScaledImageCache::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<const void*>()(k.bitmap);
  for (std::uint64_t v : {std::uint64_t(k.width), std::uint64_t(k.height), std::uint64_t(k.part.left),
                          std::uint64_t(k.part.top), std::uint64_t(k.part.right), std::uint64_t(k.part.bottom),
                          std::uint64_t(k.filter), std::uint64_t{k.alpha}, k.content}) {
    h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

ScaledImageCache::~ScaledImageCache() { clear(); }

void ScaledImageCache::erase(List::iterator it) {
  cairo_surface_destroy(it->scaled);
  bytes_ -= it->bytes;
  platform::base::PictureBudget::process().remove(it->bytes);
  index_.erase(it->key);
  lru_.erase(it);
}

void ScaledImageCache::clear() {
  while (!lru_.empty()) erase(lru_.begin());
  seen_.clear();
}

bool ScaledImageCache::seenBefore(std::uint64_t content) {
  const std::lock_guard lock(mutex_);
  // Bounded: forgetting costs a drawing in place, once.
  if (seen_.size() >= 4096) seen_.clear();
  return !seen_.insert(content).second;
}

void ScaledImageCache::trimTo(std::size_t maxBytes, const Entry* keep) {
  while (bytes_ > maxBytes && !lru_.empty()) {
    auto last = std::prev(lru_.end());
    if (&*last == keep) {
      if (last == lru_.begin()) return;
      --last;
    }
    // Most recently drawn first: the rest were drawn in this frame too, and another thread
    // may be painting them.
    if (shared_ && last->lastFrame == frame_) return;
    erase(last);
  }
}

void ScaledImageCache::setMaxBytes(std::size_t maxBytes) {
  maxBytes_ = maxBytes;
  trimTo(maxBytes_, nullptr);
}

cairo_surface_t* ScaledImageCache::find(const Key& key, const ImageBitmap* bitmap) {
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  const auto it = found->second;
  if (bitmap && it->source.lock().get() != bitmap->surface()) {
    erase(it);  // a new bitmap at a freed one's address
    return nullptr;
  }
  it->lastFrame = frame_;
  lru_.splice(lru_.begin(), lru_, it);
  return it->scaled;
}

cairo_surface_t* ScaledImageCache::keep(const Key& key, const ImageBitmap* bitmap, cairo_surface_t* made,
                                        std::size_t bytes) {
  lru_.push_front(Entry{key, bitmap ? bitmap->weakSurface() : std::weak_ptr<cairo_surface_t>(), made, bytes, frame_});
  index_.emplace(key, lru_.begin());
  bytes_ += bytes;
  platform::base::PictureBudget::process().add(bytes);
  trimTo(maxBytes_, &lru_.front());
  return made;
}

namespace {

cairo_surface_t* newSurface(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32) {
  cairo_surface_t* s = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_destroy(s);
  return nullptr;
}

// A picture whose every pixel is opaque, as a surface without alpha: cairo copies those
// straight where it blends the others, and the pixels come out the same. The picture itself
// when some pixel is not opaque (or the copy cannot be made).
cairo_surface_t* withoutAlphaIfOpaque(cairo_surface_t* picture) {
  if (!opaqueSurface(picture)) return picture;
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(opaque) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(opaque) != stride) {
    cairo_surface_destroy(opaque);
    return picture;
  }
  cairo_surface_flush(opaque);
  std::memcpy(cairo_image_surface_get_data(opaque), cairo_image_surface_get_data(picture),
              static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  cairo_surface_mark_dirty(opaque);
  cairo_surface_destroy(picture);
  return opaque;
}

}  // namespace

namespace {

// The part of source (of its own width and height) scaled to width x height with filter.
// A picture of that very size is copied, keeping its format. Null when no surface can be made.
// Reads only its arguments: runs on any thread.
cairo_surface_t* scaledCopy(cairo_surface_t* source, int sourceWidth, int sourceHeight, int width, int height,
                            ScaledPart part, int filter) {
  const bool ownSize = width == sourceWidth && height == sourceHeight;
  const bool opaqueCopy = ownSize && cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24;
  cairo_surface_t* scaled =
      newSurface(part.width(), part.height(), opaqueCopy ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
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
  return opaqueCopy ? scaled : withoutAlphaIfOpaque(scaled);
}

std::size_t bytesOf(ScaledPart part) {
  return static_cast<std::size_t>(part.width()) * static_cast<std::size_t>(part.height()) * 4;
}

}  // namespace

cairo_surface_t* ScaledImageCache::get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter,
                                       float alpha, bool* pending) {
  const std::lock_guard lock(mutex_);
  if (bitmap.empty() || width <= 0 || height <= 0 || part.width() <= 0 || part.height() <= 0) return nullptr;
  const std::size_t bytes = bytesOf(part);
  if (bytes > maxBytes_ / 2) return nullptr;
  const bool faded = alpha < 1 && alpha > 0;
  const Key key{bitmap.surface(), width, height, part, filter, std::bit_cast<std::uint32_t>(faded ? alpha : 1.0f), 0};
  if (cairo_surface_t* found = find(key, &bitmap)) return found;
  if (faded) {
    // The faded copy is the picture at full strength painted with the alpha onto nothing:
    // the pixels that painting it with the alpha composes.
    cairo_surface_t* whole = get(bitmap, width, height, part, filter, 1, pending);
    cairo_surface_t* fade = whole ? newSurface(part.width(), part.height()) : nullptr;
    if (!fade) return nullptr;
    cairo_t* cr = cairo_create(fade);
    cairo_set_source_surface(cr, whole, 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_destroy(cr);
    cairo_surface_flush(fade);
    return keep(key, &bitmap, fade, bytes);
  }
  // A bitmap drawn at its own size (the picture made for the density) is copied; any other
  // size is resampled with the filter, on a worker when the caller can wait for it.
  const bool ownSize = width == bitmap.width() && height == bitmap.height();
  // A small picture costs less to scale here than a frame without it (a cached thumbnail
  // shows in the first frame).
  const double work = static_cast<double>(bitmap.width()) * bitmap.height() + static_cast<double>(width) * height;
  if (!ownSize && pending && scaler_ && work > kScaleInFrame) {
    *pending = true;
    startScaling(key, bitmap);
    return nullptr;
  }
  cairo_surface_t* scaled = scaledCopy(bitmap.surface(), bitmap.width(), bitmap.height(), width, height, part, filter);
  if (!scaled) return nullptr;
  if (!ownSize) ++resamplings_;
  return keep(key, &bitmap, scaled, bytes);
}

cairo_surface_t* ScaledImageCache::otherSize(const ImageBitmap& bitmap, int& width, int& height, ScaledPart& part) {
  const std::lock_guard lock(mutex_);
  const std::uint32_t whole = std::bit_cast<std::uint32_t>(1.0f);
  for (Entry& e : lru_) {
    if (e.key.bitmap != bitmap.surface() || e.key.alpha != whole || e.key.content != 0) continue;
    if (e.source.lock().get() != bitmap.surface()) continue;
    width = e.key.width;
    height = e.key.height;
    part = e.key.part;
    e.lastFrame = frame_;
    return e.scaled;
  }
  return nullptr;
}

void ScaledImageCache::scaleOn(platform::async::WorkerPool& workers, platform::async::Executor home,
                               std::function<void()> ready) {
  const std::lock_guard lock(mutex_);
  scaler_ = std::make_unique<Scaler>(Scaler{&workers, std::move(home), std::move(ready)});
}

void ScaledImageCache::scaleOnCaller() {
  const std::lock_guard lock(mutex_);
  scaler_.reset();
}

std::size_t ScaledImageCache::scaling() {
  const std::lock_guard lock(mutex_);
  return scaling_.size();
}

void ScaledImageCache::startScaling(const Key& key, const ImageBitmap& bitmap) {
  // One job per bitmap: a box that changes size every frame is not scaled for every size.
  if (!scaling_.try_emplace(key.bitmap, key).second) return;
  platform::async::ExternalWork hold(scaler_->home);
  boost::asio::post(scaler_->workers->executor(), [hold = std::move(hold), key, bitmap, self = self_.ref()]() mutable {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> made(
        scaledCopy(bitmap.surface(), bitmap.width(), bitmap.height(), key.width, key.height, key.part, key.filter),
        &cairo_surface_destroy);
    hold.postBack([key, bitmap = std::move(bitmap), self, made = std::move(made)]() mutable {
      // On the cache's own thread: it is gone, or takes the copy.
      if (ScaledImageCache* owner = self.get()) owner->arrived(key, bitmap, made.release());
    });
  });
}

void ScaledImageCache::arrived(const Key& key, const ImageBitmap& bitmap, cairo_surface_t* made) {
  std::function<void()> ready;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = scaling_.find(key.bitmap); it != scaling_.end() && it->second == key) scaling_.erase(it);
    if (made && !index_.count(key) && bytesOf(key.part) <= maxBytes_ / 2) {
      ++scaledOnWorkers_;
      keep(key, &bitmap, made, bytesOf(key.part));
    } else if (made) {
      cairo_surface_destroy(made);
    }
    if (scaler_) ready = scaler_->ready;
  }
  if (ready) ready();
}

cairo_surface_t* ScaledImageCache::rendered(std::uint64_t content, int width, int height,
                                            platform::base::FunctionRef<void(cairo_t*)> render) {
  const std::lock_guard lock(mutex_);
  if (width <= 0 || height <= 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (bytes > maxBytes_ / 2) return nullptr;
  const Key key{nullptr, width, height, {0, 0, width, height}, -1, 0, content};
  if (cairo_surface_t* found = find(key, nullptr)) return found;
  cairo_surface_t* made = newSurface(width, height);
  if (!made) return nullptr;
  cairo_t* cr = cairo_create(made);
  render(cr);
  cairo_destroy(cr);
  cairo_surface_flush(made);
  return keep(key, nullptr, withoutAlphaIfOpaque(made), bytes);
}

namespace {

constexpr int kMadeElsewhere = -2;

}  // namespace

void ScaledImageCache::keepPicture(std::uint64_t content, cairo_surface_t* picture) {
  const std::lock_guard lock(mutex_);
  const Key key{nullptr, 0, 0, {}, kMadeElsewhere, 0, content};
  const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(picture)) *
                            static_cast<std::size_t>(cairo_image_surface_get_height(picture));
  if (bytes > maxBytes_ / 2 || index_.count(key)) {
    cairo_surface_destroy(picture);
    return;
  }
  keep(key, nullptr, picture, bytes);
}

cairo_surface_t* ScaledImageCache::keptPicture(std::uint64_t content) {
  const std::lock_guard lock(mutex_);
  cairo_surface_t* found = find(Key{nullptr, 0, 0, {}, kMadeElsewhere, 0, content}, nullptr);
  if (found) ++keptPictureUses_;
  return found;
}

bool ScaledImageCache::holdsPicture(std::uint64_t content) {
  const std::lock_guard lock(mutex_);
  return find(Key{nullptr, 0, 0, {}, kMadeElsewhere, 0, content}, nullptr) != nullptr;
}

void ScaledImageCache::prepare(const ImageBitmap& bitmap, const Rect& dst, ContentScale scale, Alignment alignment) {
  // Drawn onto a single pixel: what the cache keeps does not depend on the surface.
  cairo_surface_t* pixel = newSurface(1, 1);
  if (!pixel) return;
  cairo_t* cr = cairo_create(pixel);
  Canvas(cr, this).drawImage(bitmap, dst, scale, alignment);
  cairo_destroy(cr);
  cairo_surface_destroy(pixel);
}

void ScaledImageCache::takeFrom(ScaledImageCache& other) {
  while (!other.lru_.empty()) {
    Entry entry = other.lru_.back();
    other.index_.erase(entry.key);
    other.bytes_ -= entry.bytes;
    other.lru_.pop_back();
    if (index_.count(entry.key) || entry.bytes > maxBytes_ / 2 || (entry.key.bitmap && entry.source.expired())) {
      platform::base::PictureBudget::process().remove(entry.bytes);
      cairo_surface_destroy(entry.scaled);
      continue;
    }
    entry.lastFrame = frame_;
    bytes_ += entry.bytes;
    lru_.push_front(std::move(entry));
    index_.emplace(lru_.front().key, lru_.begin());
    trimTo(maxBytes_, &lru_.front());
  }
}

void ScaledImageCache::share() {
  const std::lock_guard lock(mutex_);
  shared_ = true;
}

void ScaledImageCache::unshare() {
  const std::lock_guard lock(mutex_);
  shared_ = false;
  trimTo(maxBytes_, nullptr);
}

void ScaledImageCache::endFrame() {
  // While the process's pictures are over their budget, what this frame did not draw goes,
  // least recently drawn first.
  const auto& budget = platform::base::PictureBudget::process();
  for (auto it = lru_.end(); budget.over() && it != lru_.begin();) {
    --it;
    if (it->lastFrame == frame_) continue;
    erase(it++);
  }
  ++frame_;
  for (auto it = lru_.begin(); it != lru_.end();) {
    const auto next = std::next(it);
    if ((it->key.bitmap && it->source.expired()) || frame_ - it->lastFrame > kIdleFrames) erase(it);
    it = next;
  }
}

}  // namespace talvora::ui
