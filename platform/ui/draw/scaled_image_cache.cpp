#include "platform/ui/draw/scaled_image_cache.hpp"

#include <functional>

#include <cairo.h>

namespace talvora::ui {

std::size_t ScaledImageCache::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<const void*>()(k.bitmap);
  for (int v : {k.width, k.height, k.part.left, k.part.top, k.part.right, k.part.bottom, k.filter}) {
    h ^= std::hash<int>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

ScaledImageCache::~ScaledImageCache() { clear(); }

void ScaledImageCache::erase(List::iterator it) {
  cairo_surface_destroy(it->scaled);
  bytes_ -= it->bytes;
  index_.erase(it->key);
  lru_.erase(it);
}

void ScaledImageCache::clear() {
  while (!lru_.empty()) erase(lru_.begin());
}

void ScaledImageCache::trimTo(std::size_t maxBytes, const Entry* keep) {
  while (bytes_ > maxBytes && !lru_.empty()) {
    auto last = std::prev(lru_.end());
    if (&*last == keep) {
      if (last == lru_.begin()) return;
      --last;
    }
    erase(last);
  }
}

void ScaledImageCache::setMaxBytes(std::size_t maxBytes) {
  maxBytes_ = maxBytes;
  trimTo(maxBytes_, nullptr);
}

cairo_surface_t* ScaledImageCache::get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter) {
  if (bitmap.empty() || width <= 0 || height <= 0 || part.width() <= 0 || part.height() <= 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(part.width()) * static_cast<std::size_t>(part.height()) * 4;
  if (bytes > maxBytes_ / 2) return nullptr;
  const Key key{bitmap.surface(), width, height, part, filter};
  if (auto found = index_.find(key); found != index_.end()) {
    const auto it = found->second;
    if (it->source.lock().get() == bitmap.surface()) {
      it->lastFrame = frame_;
      lru_.splice(lru_.begin(), lru_, it);
      return it->scaled;
    }
    erase(it);  // a new bitmap at a freed one's address
  }
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, part.width(), part.height());
  if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(scaled);
    return nullptr;
  }
  cairo_t* cr = cairo_create(scaled);
  cairo_translate(cr, -part.left, -part.top);
  cairo_scale(cr, static_cast<double>(width) / bitmap.width(), static_cast<double>(height) / bitmap.height());
  cairo_set_source_surface(cr, bitmap.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), static_cast<cairo_filter_t>(filter));
  // The edge pixels stay whole: the scaled picture ends on a pixel boundary.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scaled);
  ++resamplings_;
  lru_.push_front(Entry{key, bitmap.weakSurface(), scaled, bytes, frame_});
  index_.emplace(key, lru_.begin());
  bytes_ += bytes;
  trimTo(maxBytes_, &lru_.front());
  return scaled;
}

void ScaledImageCache::endFrame() {
  ++frame_;
  for (auto it = lru_.begin(); it != lru_.end();) {
    const auto next = std::next(it);
    if (it->source.expired() || frame_ - it->lastFrame > kIdleFrames) erase(it);
    it = next;
  }
}

}  // namespace talvora::ui
