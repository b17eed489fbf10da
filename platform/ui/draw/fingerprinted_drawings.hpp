#pragma once
// The half of the scaled-image cache that keeps drawing by the fingerprint of what it draws:
// pictures rendered here (gradients and the like) and pictures made elsewhere (blurs)
// (scaled_image_cache.hpp says what the calls do). Its lock is held only to look up and
// keep: the rendering runs outside it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "platform/base/function_ref.hpp"
#include "platform/ui/draw/picture_shelf.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"

namespace talvora::ui {

class FingerprintedDrawings {
 public:
  explicit FingerprintedDrawings(ScaledImageCache& cache) : cache_(cache) {}
  FingerprintedDrawings(const FingerprintedDrawings&) = delete;
  FingerprintedDrawings& operator=(const FingerprintedDrawings&) = delete;

  cairo_surface_t* rendered(std::uint64_t content, int width, int height,
                            platform::base::FunctionRef<void(cairo_t*)> render);
  bool seenBefore(std::uint64_t content);
  void keepPicture(std::uint64_t content, cairo_surface_t* picture);
  cairo_surface_t* keptPicture(std::uint64_t content);
  bool holdsPicture(std::uint64_t content);

  std::size_t bytes() const noexcept { return shelf_.bytes(); }
  std::size_t entries() const noexcept { return shelf_.size(); }
  std::uint64_t keptPictureUses() const noexcept { return keptPictureUses_; }

 private:
  friend class ScaledImageCache;  // trims, ends frames, clears and hands pictures over under mutex_

  enum class Origin : std::uint8_t { Rendered, MadeElsewhere };
  struct Key {
    std::uint64_t content;
    int width, height;  // of a rendered picture
    Origin origin;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  using Shelf = detail::PictureShelf<Key, KeyHash>;

  // The picture kept for key, used now; null when there is none. Under the lock.
  cairo_surface_t* find(const Key& key);
  // Keeps picture, counted as bytes, and trims the cache with it; picture.
  cairo_surface_t* keep(std::unique_lock<std::mutex>& lock, const Key& key, cairo_surface_t* picture,
                        std::size_t bytes);

  ScaledImageCache& cache_;
  std::mutex mutex_;
  Shelf shelf_;
  std::unordered_set<std::uint64_t> seen_;
  // Pictures being rendered by some thread, outside the lock; made_ tells when one is.
  std::unordered_set<Key, KeyHash> making_;
  std::condition_variable made_;
  std::uint64_t keptPictureUses_ = 0;
};

}  // namespace talvora::ui
