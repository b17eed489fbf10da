#include "platform/ui/runtime/composition.hpp"

#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/layout/modal_layer.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include "platform/async/affinity.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/worker_pool.hpp"

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/draw/raster_pool.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

class Composition::Sink final : public detail::InvalidationSink {
 public:
  explicit Sink(Composition* c) : owner(c) {}
  void invalidate(Phase phase) override {
    if (owner) owner->invalidate(phase);
  }
  Composition* owner;
};

Composition::Composition(async::Executor executor)
    : executor_(std::move(executor)),
      composer_(std::make_unique<Composer>(*this)),
      root_(std::make_unique<detail::Group>(0)),
      rootNode_(std::make_unique<LayoutNode>()),
      input_(std::make_unique<InputRouter>(*this)),
      sink_(std::make_shared<Sink>(this)),
      self_(this),
      clipboard_(std::make_shared<MemoryClipboard>()),
      images_(std::make_unique<ScaledImageCache>()),
      rasterParts_(RasterPool::defaultParts()) {
  reporter_ = [this](std::exception_ptr e) { reportError(e); };
  exits_ = std::make_unique<CoroutineScope>(executor_, reporter_);
  // No frame waits for a picture to be resampled; one that arrives is drawn in the next.
  images_->scaleOn(async::defaultWorkerPool(), executor_, [this] { invalidate(Phase::Draw); });
}

Composition::~Composition() {
  sink_->owner = nullptr;
  self_.revoke();
  // Leaving: every slot is forgotten, effects are cleaned up and tasks cancelled.
  composer_->disposeGroup(std::move(root_));
  exits_->cancel();
  leaving_.clear();
  input_.reset();
}

void Composition::keepLeaving(std::unique_ptr<detail::Group> group, std::function<async::Task<void>()> exit) {
  async::assertOnExecutor(executor_);
  if (!group || !group->node || !exit) return;
  LayoutNode* node = group->node.get();
  leaving_.push_back({node, std::move(group)});
  attachLeaving();
  invalidate(Phase::Layout);
  exits_->launch([this, node, exit = std::move(exit)]() -> async::Task<void> {
    co_await exit();
    // The scope is cancelled before the composition goes: it is still here.
    auto it = std::find_if(leaving_.begin(), leaving_.end(), [node](const Leaving& l) { return l.node == node; });
    if (it == leaving_.end()) co_return;
    std::unique_ptr<detail::Group> gone = std::move(it->group);
    leaving_.erase(it);
    attachLeaving(node);
    invalidate(Phase::Layout);
  });
}

void Composition::attachLeaving(const LayoutNode* dropped) {
  std::vector<LayoutNode*> kids;
  for (LayoutNode* k : rootNode_->children()) {
    const bool leaving =
        k == dropped || std::any_of(leaving_.begin(), leaving_.end(), [k](const Leaving& l) { return l.node == k; });
    if (!leaving) kids.push_back(k);
  }
  for (const Leaving& l : leaving_) kids.push_back(l.node);
  rootNode_->setChildren(std::move(kids));
}

void Composition::reportError(std::exception_ptr e) {
  async::assertOnExecutor(executor_);
  if (!e || async::isCancellation(e)) return;
  ++failures_;
  if (errorHandler_) {
    try {
      errorHandler_(e);
    } catch (...) {
      // A failing handler must not take the UI down.
    }
  }
}

void Composition::setClipboard(std::shared_ptr<Clipboard> clipboard) {
  async::assertOnExecutor(executor_);
  clipboard_ = clipboard ? std::move(clipboard) : std::make_shared<MemoryClipboard>();
}

std::uint64_t Composition::presentModal(std::function<void()> content) {
  async::assertOnExecutor(executor_);
  const std::uint64_t id = nextModal_++;
  modals_.push_back({id, std::move(content)});
  invalidate(Phase::Composition);
  return id;
}

void Composition::dismissModal(std::uint64_t id) {
  async::assertOnExecutor(executor_);
  const auto before = modals_.size();
  std::erase_if(modals_, [id](const Modal& m) { return m.id == id; });
  if (modals_.size() != before) invalidate(Phase::Composition);
}

void Composition::setContent(std::function<void()> content) {
  async::assertOnExecutor(executor_);
  content_ = std::move(content);
  invalidate(Phase::Composition);
}

void Composition::setEnvironment(const Environment& env) {
  async::assertOnExecutor(executor_);
  if (env == env_) return;
  env_ = env;
  invalidate(Phase::Composition);
}

void Composition::invalidate(Phase phase) {
  async::assertOnExecutor(executor_);
  const bool was = needsFrame();
  switch (phase) {
    case Phase::Composition: needsCompose_ = true; [[fallthrough]];
    case Phase::Layout: needsLayout_ = true; [[fallthrough]];
    case Phase::Draw: needsDraw_ = true;
  }
  if (!was && listener_) listener_();
}

void Composition::recompose() {
  async::assertOnExecutor(executor_);
  needsCompose_ = false;
  needsLayout_ = needsDraw_ = true;
  if (!content_ || composing_) return;
  composing_ = true;
  detail::ScopedReader reader(sink_, Phase::Composition);
  composer_->beginPass(*root_, *rootNode_);
  try {
    const Environment env = env_;
    auto body = [&] {
      content_();
      // Copies: a modal's content may present or dismiss modals.
      const auto modals = modals_;
      for (const Modal& m : modals) {
        auto layer = [&] { m.content(); };
        key(m.id, [&] { ModalLayer(layer); });
      }
    };
    CompositionLocalProvider({LocalDensity.provides(env.density), LocalLayoutDirection.provides(env.layoutDirection),
                              LocalWindowInsets.provides(env.insets), LocalSystemDarkTheme.provides(env.darkTheme),
                              LocalReduceMotion.provides(env.reduceMotion)},
                             body);
    composer_->endPass();
  } catch (...) {
    composer_->abortPass();
    reportError(std::current_exception());
  }
  composing_ = false;
  composer_->applyChanges(reporter_);
  if (!leaving_.empty()) attachLeaving();
}

void Composition::layout(Size windowPx) {
  async::assertOnExecutor(executor_);
  needsLayout_ = false;
  needsDraw_ = true;
  window_ = windowPx;
  detail::ScopedReader reader(sink_, Phase::Layout);
  rootNode_->update(Modifier(), MeasureContext{env_.density, env_.layoutDirection});
  rootNode_->measure(Constraints::fixed(windowPx.width, windowPx.height));
  rootNode_->place({0, 0});
  rootNode_->updateWindowOffsets({0, 0});
}

void Composition::draw(Canvas& canvas) {
  async::assertOnExecutor(executor_);
  needsDraw_ = false;
  detail::ScopedReader reader(sink_, Phase::Draw);
  DrawScope scope(canvas, env_.density, env_.layoutDirection);
  struct Lend {
    Canvas& canvas;
    bool lent;
    ~Lend() {
      if (lent) canvas.setImageCache(nullptr);
    }
  } lend{canvas, !canvas.imageCache()};
  if (lend.lent) canvas.setImageCache(images_.get());
  rootNode_->draw(scope);
  images_->endFrame();
}

void Composition::frame(Size windowPx, Canvas* canvas) {
  async::assertOnExecutor(executor_);
  settle(windowPx);
  if (canvas) draw(*canvas);
}

void Composition::settle(Size windowPx) {
  if (windowPx != window_) needsLayout_ = true;
  bool laidOut = false;
  for (int pass = 0; pass < 4 && (needsCompose_ || needsLayout_); ++pass) {
    if (needsCompose_) recompose();
    if (needsLayout_ || windowPx != window_) {
      layout(windowPx);
      laidOut = true;
    }
    // The focus follows the tree as it now stands; a move shows in the next pass.
    if (laidOut && !needsCompose_ && !needsLayout_) {
      laidOut = false;
      input_->settled();
    }
  }
}

DamageRegion Composition::frameDamaged(Size windowPx, Canvas& canvas, DamageTracker& tracker, Color background) {
  async::assertOnExecutor(executor_);
  settle(windowPx);
  return drawDamaged(canvas, tracker, background);
}

namespace {

// Rows (device pixels) of the damage's bounds cut into parts of about equal height.
std::vector<Rect> bandsOf(const Rect& bounds, unsigned parts) {
  std::vector<Rect> bands;
  float top = bounds.top;
  for (unsigned k = 1; k <= parts; ++k) {
    const float cut = k == parts ? bounds.bottom : std::round(bounds.top + bounds.height() * k / parts);
    if (cut > top) bands.push_back({bounds.left, top, bounds.right, cut});
    top = std::max(top, cut);
  }
  return bands;
}

bool bandable(cairo_t* cr, Size window) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      !cairo_image_surface_get_data(target))
    return false;
  // The parts draw on contexts of their own: a clip of the caller's would be lost.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  return x1 <= 0 && y1 <= 0 && x2 >= window.width && y2 >= window.height;
}

}  // namespace

void Composition::setRasterParts(unsigned parts) {
  async::assertOnExecutor(executor_);
  parts = std::max(1u, parts);
  if (raster_ && raster_->parts() == parts) return;
  raster_.reset();
  rasterParts_ = parts;
}

void Composition::repaint(Canvas& canvas, const DrawRecord& record, const DamageRegion& damage, const Rect& band,
                          Color background) {
  cairo_t* cr = canvas.native();
  cairo_matrix_t start;
  cairo_get_matrix(cr, &start);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  DamageRegion part = damage;
  part.clipTo(band);
  for (const Rect& r : part.rects()) cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_clip(cr);
  // The background where opaque drawing will not cover it anyway.
  for (const Rect& r : damage.rects()) {
    const Rect inBand = r.intersect(band);
    if (!inBand.isEmpty() && !record.covered(r))
      cairo_rectangle(cr, inBand.left, inBand.top, inBand.width(), inBand.height());
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, background.red(), background.green(), background.blue(), background.alpha());
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_matrix(cr, &start);
  const RepaintFilter filter(record, part);
  DrawScope scope(canvas, env_.density, env_.layoutDirection);
  scope.setRepaintFilter(&filter);
  canvas.setPaintingRecord(&record);
  canvas.setPaintRegion(&part);
  try {
    rootNode_->draw(scope);
  } catch (...) {
    canvas.setPaintingRecord(nullptr);
    canvas.setPaintRegion(nullptr);
    cairo_restore(cr);
    throw;
  }
  canvas.setPaintingRecord(nullptr);
  canvas.setPaintRegion(nullptr);
  cairo_restore(cr);
}

void Composition::record(Canvas& canvas, DrawRecord& record) {
  cairo_matrix_t start;
  cairo_get_matrix(canvas.native(), &start);
  // The same drawing onto a context that draws nothing: only the fingerprints are kept. The
  // nodes whose drawing would record what it recorded last put that back (LayoutNode).
  const cairo_rectangle_t extents{0, 0, window_.width, window_.height};
  cairo_surface_t* nothing = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* rc = cairo_create(nothing);
  cairo_set_matrix(rc, &start);
  // With the pictures' cache: a picture still being scaled is recorded as what it shows.
  Canvas recorder(rc, canvas.imageCache() ? canvas.imageCache() : images_.get());
  recorder.setRecord(&record);
  DrawScope scope(recorder, env_.density, env_.layoutDirection);
  try {
    rootNode_->draw(scope);
  } catch (...) {
    cairo_destroy(rc);
    cairo_surface_destroy(nothing);
    throw;
  }
  cairo_destroy(rc);
  cairo_surface_destroy(nothing);
}

DamageRegion Composition::drawDamaged(Canvas& canvas, DamageTracker& tracker, Color background) {
  async::assertOnExecutor(executor_);
  needsDraw_ = false;
  detail::ScopedReader reader(sink_, Phase::Draw);
  cairo_t* cr = canvas.native();
  cairo_matrix_t start;
  cairo_get_matrix(cr, &start);
  record(canvas, tracker.next());
  DamageRegion damage = tracker.update(window_);
  if (damage.empty()) return damage;

  const bool lend = !canvas.imageCache();
  if (lend) canvas.setImageCache(images_.get());
  struct Unlend {
    Canvas& canvas;
    bool lend;
    ~Unlend() {
      if (lend) canvas.setImageCache(nullptr);
    }
  } unlend{canvas, lend};
  const Rect all{0, 0, window_.width, window_.height};
  // Large repaints are drawn in horizontal bands at once, each clipped to its own rows;
  // what lands in a pixel does not depend on the clip, so the bytes are those of one pass.
  // Not so for a blur, which reads its neighbours: a frame with one is drawn in one pass,
  // unless every blur comes kept from an earlier frame and is only painted. Below three
  // eighths of the window, bands cost up to 1.7 times the CPU for no shorter frame (the
  // fills are bound by memory; measured by BM_BandedRepaintBySize).
  const double least =
      bandedArea_ >= 0 ? bandedArea_ : std::max(kBandedArea, kBandedShare * window_.width * window_.height);
  const bool banded = rasterParts_ > 1 && damage.area() >= least && bandable(cr, window_) &&
                      Canvas::blursKept(tracker.current(), damage, *canvas.imageCache());
  if (!banded) {
    repaint(canvas, tracker.current(), damage, all, background);
    images_->endFrame();
    return damage;
  }
  if (!raster_) raster_ = std::make_unique<RasterPool>(rasterParts_);
  ++bandedRepaints_;
  const std::vector<Rect> bands = bandsOf(damage.bounds(), raster_->parts());
  ScaledImageCache* cache = canvas.imageCache();
  cache->share();
  struct Unshare {
    ScaledImageCache* cache;
    ~Unshare() { cache->unshare(); }
  } unshare{cache};
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  double dx = 0, dy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &dx, &dy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  raster_->run(bands.size(), [&](std::size_t i) {
    // A surface of its own over the same pixels: Cairo keeps the clip of a drawing on its
    // target, which the bands must not share.
    cairo_surface_t* rows = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(target), cairo_image_surface_get_format(target),
        cairo_image_surface_get_width(target), cairo_image_surface_get_height(target),
        cairo_image_surface_get_stride(target));
    cairo_surface_set_device_offset(rows, dx, dy);
    cairo_surface_set_device_scale(rows, sx, sy);
    cairo_t* own = cairo_create(rows);
    cairo_set_matrix(own, &start);
    Canvas part(own, cache);
    try {
      repaint(part, tracker.current(), damage, bands[i], background);
    } catch (...) {
      cairo_destroy(own);
      cairo_surface_destroy(rows);
      throw;
    }
    cairo_destroy(own);
    cairo_surface_finish(rows);
    cairo_surface_destroy(rows);
  });
  cairo_surface_mark_dirty(target);
  images_->endFrame();
  return damage;
}

}  // namespace talvora::ui
