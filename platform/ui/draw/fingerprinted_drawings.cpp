/*
 * Keeps cairo pictures under a fingerprint of their content, so that equal drawings are made once
 * and then reused. A request looks on the shelf first; on a miss one thread renders with the mutex
 * released while others wanting the same key wait on the condition variable. Finished pictures,
 * and those handed in from elsewhere, go through one keeping step that also trims the whole cache.
 * The surfaces given out still belong to the shelf, as no reference is added for the caller.
 */
#include "platform/ui/draw/fingerprinted_drawings.hpp"

#include <functional>

#include <cairo.h>

namespace talvora::ui {

// Each field is mixed with the hash so far, shifted both ways, so the order counts: a 20 by 10
// picture and a 10 by 20 one do not simply cancel out to the same value.
std::size_t FingerprintedDrawings::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::hash<std::uint64_t>()(k.content);
  for (std::uint64_t v : {std::uint64_t(k.width), std::uint64_t(k.height), std::uint64_t(k.origin)})
    h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

cairo_surface_t* FingerprintedDrawings::find(const Key& key) {
  const auto it = shelf_.find(key);
  if (it == shelf_.entries().end()) return nullptr;
  shelf_.use(it, cache_.frame_, cache_.nextUse());
  return it->picture;
}

// Call with the lock held; it returns with it released. The unlock must come before trimTo,
// because trimming takes the same mutex, which is not recursive. The entry and trimTo are given
// the same use number.
cairo_surface_t* FingerprintedDrawings::keep(std::unique_lock<std::mutex>& lock, const Key& key,
                                             cairo_surface_t* picture, std::size_t bytes) {
  const std::uint64_t use = cache_.nextUse();
  shelf_.keep({key, {}, picture, bytes, cache_.frame_, use});
  lock.unlock();
  cache_.trimTo(cache_.maxBytes_, use);
  return picture;
}

bool FingerprintedDrawings::seenBefore(std::uint64_t content) {
  const std::lock_guard lock(mutex_);
  // Bounded: forgetting costs a drawing in place, once.
  if (seen_.size() >= 4096) seen_.clear();
  // insert reports whether the value was new, so the first call for a content gives false and
  // later ones true, until the set is emptied.
  return !seen_.insert(content).second;
}

cairo_surface_t* FingerprintedDrawings::rendered(std::uint64_t content, int width, int height,
                                                 platform::base::FunctionRef<void(cairo_t*)> render) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // One picture may take at most half the budget, so it cannot push out nearly everything else. At
  // 4 bytes a pixel, 100 by 50 counts as 20000 bytes.
  if (bytes > cache_.maxBytes_ / 2) return nullptr;
  const Key key{content, width, height, Origin::Rendered};
  std::unique_lock lock(mutex_);
  // After each wake the shelf is searched again, since the wake may be for another key, or the
  // other thread may have failed; then the insert succeeds and this thread takes over.
  for (;;) {
    if (cairo_surface_t* found = find(key)) return found;
    if (making_.insert(key).second) break;
    made_.wait(lock);
  }
  // This thread renders it now, outside the lock; another wanting it waits for it (and
  // renders it itself when this one fails).
  lock.unlock();
  struct Made {
    FingerprintedDrawings& drawings;
    std::unique_lock<std::mutex>& lock;
    const Key& key;
    // Runs on success, failure and exception alike, so no waiter is left hanging. It leaves the
    // lock held: woken threads cannot look until keep has shelved the picture and unlocked.
    ~Made() {
      if (!lock.owns_lock()) lock.lock();
      drawings.making_.erase(key);
      drawings.made_.notify_all();
    }
  };
  cairo_surface_t* made = detail::newSurface(width, height);
  {
    const Made done{*this, lock, key};
    if (made) {
      cairo_t* cr = cairo_create(made);
      try {
        render(cr);
      } catch (...) {
        cairo_destroy(cr);
        cairo_surface_destroy(made);
        throw;
      }
      cairo_destroy(cr);
      cairo_surface_flush(made);
      made = detail::withoutAlphaIfOpaque(made);
    }
  }
  if (!made) return nullptr;
  return keep(lock, key, made, bytes);
}

// Takes over the caller's reference: a picture that is too large or already kept is destroyed
// here. Width and height are 0 in the key, so content alone identifies it.
void FingerprintedDrawings::keepPicture(std::uint64_t content, cairo_surface_t* picture) {
  const Key key{content, 0, 0, Origin::MadeElsewhere};
  const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(picture)) *
                            static_cast<std::size_t>(cairo_image_surface_get_height(picture));
  std::unique_lock lock(mutex_);
  if (bytes > cache_.maxBytes_ / 2 || shelf_.contains(key)) {
    cairo_surface_destroy(picture);
    return;
  }
  keep(lock, key, picture, bytes);
}

cairo_surface_t* FingerprintedDrawings::keptPicture(std::uint64_t content) {
  const std::lock_guard lock(mutex_);
  cairo_surface_t* found = find(Key{content, 0, 0, Origin::MadeElsewhere});
  if (found) ++keptPictureUses_;
  return found;
}

// Counts as a use for the shelf, through find, but not in keptPictureUses_.
bool FingerprintedDrawings::holdsPicture(std::uint64_t content) {
  const std::lock_guard lock(mutex_);
  return find(Key{content, 0, 0, Origin::MadeElsewhere}) != nullptr;
}

}  // namespace talvora::ui
