#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/async/task.hpp"
#include "platform/base/weak_ref.hpp"
#include "platform/ui/layout/environment.hpp"
#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

class Canvas;
class DamageRegion;
class DamageTracker;
class DrawRecord;
class RasterPool;
struct Color;
class Clipboard;
class CoroutineScope;
class ScaledImageCache;
class InputRouter;
class LayoutNode;

// One tree of UI: runs the content function, keeps its groups and nodes, lays them out and
// draws them. Changes of states that a pass read mark the pass's phase (and what follows)
// invalid; the host then produces a frame. Only its executor's thread calls it (checked).
class Composition {
 public:
  explicit Composition(async::Executor executor);
  ~Composition();
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  async::Executor executor() const { return executor_; }
  void setContent(std::function<void()> content);
  void setEnvironment(const Environment& env);
  const Environment& environment() const noexcept { return env_; }

  // Failures of effects, launched tasks, callbacks and composition itself (never
  // cancellations) go here; without a handler they are dropped. The app never terminates.
  void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
  const ErrorHandler& errorHandler() const { return reporter_; }
  void reportError(std::exception_ptr e);
  std::size_t failureCount() const noexcept { return failures_; }

  // Called once when the composition goes from valid to invalid.
  void setInvalidationListener(std::function<void()> fn) { listener_ = std::move(fn); }
  bool needsFrame() const noexcept { return needsCompose_ || needsLayout_ || needsDraw_; }
  bool needsCompose() const noexcept { return needsCompose_; }
  bool needsLayout() const noexcept { return needsLayout_; }
  void invalidate(Phase phase);

  // Recomposes and lays out until stable (a few passes at most: layouts that compose from
  // their constraints may ask for another), then draws onto canvas when given.
  void frame(Size windowPx, Canvas* canvas);
  void recompose();
  void layout(Size windowPx);
  void draw(Canvas& canvas);
  // For a surface that keeps the last frame drawn onto it with tracker: records the frame,
  // repaints only what changed (over background, clipped to it) and returns that region, in
  // the canvas's device pixels. The pixels come out as a whole repaint onto background.
  DamageRegion frameDamaged(Size windowPx, Canvas& canvas, DamageTracker& tracker, Color background);
  DamageRegion drawDamaged(Canvas& canvas, DamageTracker& tracker, Color background);
  // How many threads draw a large repaint onto an image surface (horizontal bands, the
  // composition's thread drawing one); one by default on a machine of one core. Draw
  // functions then run on those threads while this one waits: they only read.
  void setRasterParts(unsigned parts);
  unsigned rasterParts() const noexcept { return rasterParts_; }
  // How many repaints were drawn in bands.
  std::uint64_t bandedRepaints() const noexcept { return bandedRepaints_; }
  // The least repaint drawn in bands: device pixels, and a share of the window.
  static constexpr double kBandedArea = 256.0 * 256.0;
  static constexpr double kBandedShare = 0.375;
  // Replaces that least repaint (device pixels; below zero: the default), to measure bands.
  void setBandedArea(double devicePixels) { bandedArea_ = devicePixels; }

  // Reset when the composition is destroyed; for reporters that may outlive it.
  platform::base::WeakRef<Composition> weakSelf() const { return self_.ref(); }

  // The clipboard text fields use; the host replaces the in-memory one with the platform's.
  void setClipboard(std::shared_ptr<Clipboard> clipboard);
  const std::shared_ptr<Clipboard>& clipboard() const noexcept { return clipboard_; }

  // Modal presentation from the window: content shown over everything, the latest
  // presented on top, until dismissed. Content runs in later passes: capture by value.
  std::uint64_t presentModal(std::function<void()> content);
  void dismissModal(std::uint64_t id);
  std::size_t modalCount() const noexcept { return modals_.size(); }

  // Keeps the node of a group that left on screen, above the composed layers, until exit
  // (its way out: an animation) finishes; the group's slots are already forgotten and it is
  // composed no more.
  void keepLeaving(std::unique_ptr<detail::Group> group, std::function<async::Task<void>()> exit);
  std::size_t leavingCount() const noexcept { return leaving_.size(); }

  // Pictures resampled for drawing, kept across frames; canvases without a cache of their
  // own use it while the composition draws on them.
  ScaledImageCache& imageCache() noexcept { return *images_; }

  LayoutNode& rootNode() noexcept { return *rootNode_; }
  InputRouter& input() noexcept { return *input_; }
  Size windowSize() const noexcept { return window_; }

 private:
  class Sink;
  void settle(Size windowPx);
  // Records onto record what drawing onto canvas would draw (fingerprints, no pixels).
  void record(Canvas& canvas, DrawRecord& record);
  // Repaints damage within band (device pixels) onto canvas, as record says it is drawn.
  void repaint(Canvas& canvas, const DrawRecord& record, const DamageRegion& damage, const Rect& band,
               Color background);
  // The root's children: the composed ones, then the leaving ones (without dropped).
  void attachLeaving(const LayoutNode* dropped = nullptr);
  async::Executor executor_;
  std::unique_ptr<Composer> composer_;
  std::unique_ptr<detail::Group> root_;
  std::unique_ptr<LayoutNode> rootNode_;
  std::unique_ptr<InputRouter> input_;
  std::shared_ptr<Sink> sink_;
  platform::base::WeakRefSource<Composition> self_;
  std::function<void()> content_;
  std::shared_ptr<Clipboard> clipboard_;
  std::unique_ptr<ScaledImageCache> images_;
  unsigned rasterParts_;
  std::unique_ptr<RasterPool> raster_;  // made for the first banded repaint
  std::uint64_t bandedRepaints_ = 0;
  double bandedArea_ = -1;
  struct Modal {
    std::uint64_t id;
    std::function<void()> content;
  };
  std::vector<Modal> modals_;
  std::uint64_t nextModal_ = 1;
  struct Leaving {
    LayoutNode* node;
    std::unique_ptr<detail::Group> group;
  };
  std::vector<Leaving> leaving_;
  std::unique_ptr<CoroutineScope> exits_;
  Environment env_;
  ErrorHandler errorHandler_;
  ErrorHandler reporter_;
  std::function<void()> listener_;
  std::size_t failures_ = 0;
  Size window_;
  bool needsCompose_ = true, needsLayout_ = true, needsDraw_ = true;
  bool composing_ = false;
};

}  // namespace talvora::ui
