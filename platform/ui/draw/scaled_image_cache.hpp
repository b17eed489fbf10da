#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/ui/draw/image_bitmap.hpp"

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
// size, part, filter); bounded in bytes, the least recently drawn going first; what was not
// drawn for a while, or whose bitmap is gone, is dropped at the end of a frame.
// Main thread only.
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
  // Null when the part is empty or too large to keep (half the budget at most).
  cairo_surface_t* get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter);
  void endFrame();
  void clear();
  void setMaxBytes(std::size_t maxBytes);

  std::size_t bytes() const noexcept { return bytes_; }
  std::size_t entries() const noexcept { return lru_.size(); }
  // How many times a bitmap was resampled (misses).
  std::uint64_t resamplings() const noexcept { return resamplings_; }

 private:
  struct Key {
    const void* bitmap;
    int width, height;
    ScaledPart part;
    int filter;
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
  void trimTo(std::size_t maxBytes, const Entry* keep);

  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::uint64_t frame_ = 0;
  std::uint64_t resamplings_ = 0;
  List lru_;  // most recently drawn first
  std::unordered_map<Key, List::iterator, KeyHash> index_;
};

}  // namespace talvora::ui
