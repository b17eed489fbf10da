#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <source_location>

#include "platform/async/task.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

class Canvas;

// A surface the platform draws (a video, a camera picture): it paints its latest frame into
// the box the layout gives it. It takes no input and says nothing to assistive technology.
class NativeView {
 public:
  virtual ~NativeView() = default;
  // Main thread, at each draw.
  virtual void draw(Canvas& canvas, const Rect& box) = 0;
  // From any thread: a new frame is ready, so the window draws again.
  void invalidate();

  // Used by the host.
  void attach(async::Executor executor, std::function<void()> redraw);
  void detach();

 private:
  std::mutex mutex_;
  std::optional<async::Executor> executor_;
  std::shared_ptr<std::function<void()>> redraw_;
};

template <class V>
struct NativeViewParams {
  Modifier modifier;
  std::function<std::unique_ptr<V>()> factory;  // once, when the call enters the composition
  std::function<void(V&)> update;               // after the factory and whenever inputs change
  std::function<void(V&)> release;              // when the call leaves, before the view is destroyed
};

namespace detail {
void nativeViewNode(const Modifier& modifier, NativeView* view, std::source_location loc);
void attachNativeView(NativeView& view);

template <class V, class K>
struct NativeViewSlot {
  std::unique_ptr<V> view;
  std::function<void(V&)> release;
  std::optional<K> inputs;
  void onForgotten() {
    if (!view) return;
    view->detach();
    auto v = std::move(view);
    if (release) release(*v);
  }
};
}  // namespace detail

// Places a platform-drawn view in the layout. inputs say when update runs again (any value
// with ==; several: a std::tuple).
template <class V, class K>
void NativeViewHost(const K& inputs, NativeViewParams<V> params,
                    std::source_location loc = std::source_location::current()) {
  static_assert(std::is_base_of_v<NativeView, V>);
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& slot = remember([] { return detail::NativeViewSlot<V, K>{}; });
  if (!slot.view && params.factory) {
    slot.view = params.factory();
    if (slot.view) detail::attachNativeView(*slot.view);
  }
  slot.release = params.release;
  if (slot.view && (!slot.inputs || !(*slot.inputs == inputs))) {
    slot.inputs = inputs;
    if (params.update) params.update(*slot.view);
  }
  detail::nativeViewNode(params.modifier, slot.view.get(), loc);
  c.endGroup();
}

}  // namespace talvora::ui
