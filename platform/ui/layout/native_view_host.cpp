/*
 * Carries redraw requests from a platform-drawn view to its composition, and paints the view
 * inside a layout node. Attaching gives the view an executor and a callback; invalidating posts
 * that callback, which marks the draw phase stale. Requests made before attaching or after
 * detaching are dropped.
 */
#include "platform/ui/layout/native_view_host.hpp"

#include <mutex>

#include <boost/asio/post.hpp>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ui {

void NativeView::invalidate() {
  std::lock_guard lock(mutex_);
  if (!executor_ || !redraw_) return;
  // The queued task holds only a weak reference, so a detach before it runs makes it do nothing.
  std::weak_ptr<std::function<void()>> weak = redraw_;
  boost::asio::post(*executor_, [weak] {
    if (auto fn = weak.lock()) (*fn)();
  });
}

void NativeView::attach(async::Executor executor, std::function<void()> redraw) {
  std::lock_guard lock(mutex_);
  executor_ = std::move(executor);
  redraw_ = std::make_shared<std::function<void()>>(std::move(redraw));
}

void NativeView::detach() {
  std::lock_guard lock(mutex_);
  // A callback already running holds its own reference and finishes.
  redraw_.reset();
}

namespace detail {

namespace {

class NativeViewContent final : public NodeContent {
 public:
  NativeView* view = nullptr;
  void draw(DrawScope& s, const Rect& box) override {
    // Null when the host's factory gave no view.
    if (!view) return;
    // Raster threads drawing parts of one frame draw a view one at a time.
    static std::mutex drawing;
    const std::lock_guard lock(drawing);
    s.canvas().save();
    s.canvas().clipRect(box);
    view->draw(s.canvas(), box);
    s.canvas().restore();
  }
};

}  // namespace

void attachNativeView(NativeView& view) {
  Composition& comp = currentComposer().composition();
  // The callback holds the composition weakly, since the view may outlast it.
  view.attach(comp.executor(), [weak = comp.weakSelf()] {
    if (Composition* c = weak.get()) c->invalidate(Phase::Draw);
  });
}

void nativeViewNode(const Modifier& modifier, NativeView* view, std::source_location loc) {
  // Hidden from assistive technology whatever the caller's modifier says.
  const Modifier hidden = Modifier().clearAndSetSemantics([](SemanticsConfiguration&) {}).then(modifier);
  emitNode<NativeViewContent>(
      hidden, [&](NativeViewContent& n) { n.view = view; }, {}, loc);
}

}  // namespace detail

}  // namespace talvora::ui
