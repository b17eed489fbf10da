#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

typedef struct _cairo cairo_t;

#include "platform/base/function_ref.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/geometry.hpp"

namespace talvora::ui {

// The part of a bitmap scaled to a device size, in scaled pixels: [left, right) x [top, bottom);
// what lies past the picture's edge repeats its edge pixels.
struct ScaledPart {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const noexcept { return right - left; }
  int height() const noexcept { return bottom - top; }
  bool operator==(const ScaledPart&) const = default;
};

// Pictures resampled to the device size they are drawn at, kept across frames: a picture
// that stays or scrolls is resampled once, not on every frame. Kept per (bitmap, device
// size, part, filter, opacity); bounded in bytes, the least recently drawn going first; what
// was not drawn for a while, or whose bitmap is gone, is dropped at the end of a frame.
// Also keeps other drawing that costs more to repeat than to copy (gradients, blurs), once
// per fingerprint of what it draws.
// One thread at a time: a window's on the main thread; one made on another thread hands its
// pictures to the window's with takeFrom. While shared (the raster threads of one frame), the
// drawing calls may come from several threads at once.
class ScaledImageCache {
 public:
  static constexpr std::size_t kDefaultMaxBytes = std::size_t{64} << 20;
  // About two seconds of frames.
  static constexpr std::uint64_t kIdleFrames = 120;

  explicit ScaledImageCache(std::size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}
  ~ScaledImageCache();
  ScaledImageCache(const ScaledImageCache&) = delete;
  ScaledImageCache& operator=(const ScaledImageCache&) = delete;

  // The part of bitmap scaled to width x height with the Cairo filter; made on first use.
  // A bitmap of that very size is copied, not resampled (the picture made for the density).
  // Null when the part is empty or too large to keep (half the budget at most). Below an
  // alpha of 1 the picture comes faded by it, as painting it with that alpha would fade it.
  cairo_surface_t* get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter, float alpha = 1);
  // A width x height picture that render draws onto a cleared surface, made once for the
  // fingerprint content; null when too large to keep.
  cairo_surface_t* rendered(std::uint64_t content, int width, int height,
                            platform::base::FunctionRef<void(cairo_t*)> render);
  // Whether drawing with this fingerprint was asked for since the cache was cleared (it is
  // remembered now). Drawing that costs little more in place than copied is kept only once it
  // comes again: a frame drawn once, the first one above all, does not fill new memory with
  // pictures nothing copies.
  bool seenBefore(std::uint64_t content);
  // A picture made elsewhere, kept under the fingerprint of what it shows (the cache takes
  // it; one too large to keep is destroyed), and found again.
  void keepPicture(std::uint64_t content, cairo_surface_t* picture);
  cairo_surface_t* keptPicture(std::uint64_t content);
  // Makes what drawing bitmap into dst (device pixels, no transform) with scale and alignment
  // takes from the cache, so that a cache taking these pictures draws it without resampling.
  void prepare(const ImageBitmap& bitmap, const Rect& dst, ContentScale scale, Alignment alignment);
  // Takes the pictures other made as if made here (those this one has already go); other is
  // left empty.
  void takeFrom(ScaledImageCache& other);
  void endFrame();
  void clear();
  // Between these, get, rendered, seenBefore, keepPicture and keptPicture may be called from
  // several threads, and no picture drawn in the frame is dropped, so the pictures they
  // return stay valid until unshare (which trims back to the budget).
  void share();
  void unshare();
  void setMaxBytes(std::size_t maxBytes);

  std::size_t bytes() const noexcept { return bytes_; }
  std::size_t entries() const noexcept { return lru_.size(); }
  // How many times a bitmap was resampled (misses); one drawn at its own size is copied.
  std::uint64_t resamplings() const noexcept { return resamplings_; }
  // How many times a picture made elsewhere was found again.
  std::uint64_t keptPictureUses() const noexcept { return keptPictureUses_; }

 private:
  struct Key {
    const void* bitmap;  // null for rendered drawing
    int width, height;
    ScaledPart part;
    int filter;
    std::uint32_t alpha;    // bits of the float
    std::uint64_t content;  // what rendered drawing draws
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    Key key;
    std::weak_ptr<cairo_surface_t> source;
    cairo_surface_t* scaled;
    std::size_t bytes;
    std::uint64_t lastFrame;
  };
  using List = std::list<Entry>;
  void erase(List::iterator it);
  cairo_surface_t* find(const Key& key, const ImageBitmap* bitmap);
  cairo_surface_t* keep(const Key& key, const ImageBitmap* bitmap, cairo_surface_t* made, std::size_t bytes);
  void trimTo(std::size_t maxBytes, const Entry* keep);

  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::uint64_t frame_ = 0;
  std::uint64_t resamplings_ = 0;
  std::uint64_t keptPictureUses_ = 0;
  List lru_;  // most recently drawn first
  std::unordered_map<Key, List::iterator, KeyHash> index_;
  std::unordered_set<std::uint64_t> seen_;
  std::recursive_mutex mutex_;  // taken by the calls above that may come from several threads
  bool shared_ = false;
};

}  // namespace talvora::ui
