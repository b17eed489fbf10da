#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

typedef struct _cairo cairo_t;

#include "platform/async/task.hpp"
#include "platform/base/function_ref.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/geometry.hpp"

namespace talvora::platform::async {
class WorkerPool;
}

namespace talvora::ui {

class ResampledBitmaps;
class FingerprintedDrawings;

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
// per fingerprint of what it draws. What it keeps counts against the process's picture
// budget; while that is over, a frame's end drops what the frame did not draw.
// One thread at a time: a window's on the main thread; one made on another thread hands its
// pictures to the window's with takeFrom. While shared (the raster threads of one frame), the
// drawing calls may come from several threads at once. A window's resamples on workers: a
// frame never waits for a picture to be scaled (see scaleOn).
// Two halves, each under a lock of its own held only to look up and keep: the bitmaps
// resampled to a device size, with the workers that resample them, and the drawing kept by
// fingerprint. A picture is made outside the lock; a second caller wanting that very
// picture waits for it, others do not. One size bounds both halves together.
class ScaledImageCache {
 public:
  static constexpr std::size_t kDefaultMaxBytes = std::size_t{64} << 20;
  // About two seconds of frames.
  static constexpr std::uint64_t kIdleFrames = 120;
  // Pictures whose pixels and scaled pixels number at most this are scaled in get even while
  // scaling is on workers: a tenth of a millisecond or so.
  static constexpr double kScaleInFrame = 128.0 * 128.0;

  explicit ScaledImageCache(std::size_t maxBytes = kDefaultMaxBytes);
  ~ScaledImageCache();
  ScaledImageCache(const ScaledImageCache&) = delete;
  ScaledImageCache& operator=(const ScaledImageCache&) = delete;

  // The part of bitmap scaled to width x height with the Cairo filter; made on first use.
  // A bitmap of that very size is copied, not resampled (the picture made for the density).
  // Null when the part is empty or too large to keep (half the budget at most). Below an
  // alpha of 1 the picture comes faded by it, as painting it with that alpha would fade it.
  // With pending, a picture to be resampled while scaling is on workers is not made here:
  // it is null and *pending true until its copy arrives (it is then asked for on workers).
  cairo_surface_t* get(const ImageBitmap& bitmap, int width, int height, ScaledPart part, int filter, float alpha = 1,
                       bool* pending = nullptr);
  // Some copy of bitmap kept at another size (the last drawn), with the device size it was
  // scaled to and its part; null when there is none. What a picture being scaled shows.
  cairo_surface_t* otherSize(const ImageBitmap& bitmap, int& width, int& height, ScaledPart& part);
  // Resampling on workers: pictures asked for with pending are scaled there, one job per
  // bitmap at a time; each copy is kept when it comes back on home's thread, and ready then
  // runs there (the window draws again). The default, and scaleOnCaller, resample in get.
  void scaleOn(platform::async::WorkerPool& workers, platform::async::Executor home, std::function<void()> ready);
  void scaleOnCaller();
  // Copies being scaled on workers, not yet kept.
  std::size_t scaling();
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
  // Whether a picture is kept for content (as recently used as one found).
  bool holdsPicture(std::uint64_t content);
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

  std::size_t bytes() const noexcept;
  std::size_t entries() const noexcept;
  // How many times a bitmap was resampled in get (misses); one drawn at its own size is
  // copied. Those scaled on workers count in scaledOnWorkers.
  std::uint64_t resamplings() const noexcept;
  std::uint64_t scaledOnWorkers() const noexcept;
  // How many times a picture made elsewhere was found again.
  std::uint64_t keptPictureUses() const noexcept;

 private:
  friend class ResampledBitmaps;
  friend class FingerprintedDrawings;
  // Drops the least recently used pictures of both halves until they fit in maxBytes, but
  // not the one used at kept (just made), nor while shared one the frame drew.
  void trimTo(std::size_t maxBytes, std::uint64_t kept);
  std::uint64_t nextUse() noexcept { return uses_.fetch_add(1, std::memory_order_relaxed) + 1; }

  std::atomic<std::size_t> maxBytes_;
  std::atomic<bool> shared_{false};
  std::uint64_t frame_ = 0;  // moves between frames, never while shared
  std::atomic<std::uint64_t> uses_{0};
  // Bitmaps resampled to a device size, and the workers that resample them.
  std::unique_ptr<ResampledBitmaps> bitmaps_;
  // Drawing kept by the fingerprint of what it draws: rendered here or made elsewhere.
  std::unique_ptr<FingerprintedDrawings> drawings_;
};

}  // namespace talvora::ui
