#pragma once
// The drag and wheel handling that every scroll container shares.

#include <cmath>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/modifier.hpp"

namespace talvora::ui {

struct ScrollDragState final : ElementState {
  bool down = false;
  bool dragging = false;
  Offset start, last;
};

// Moves a scroll position by drags past the touch slop (claiming the gesture) and by the
// wheel. `scrollBy` takes pixels along the main axis and returns how far it moved.
template <class ScrollBy>
void handleScrollPointer(ScrollDragState& d, PointerEvent& e, const PointerContext& ctx, bool vertical,
                         ScrollBy&& scrollBy) {
  const auto main = [vertical](Offset o) { return vertical ? o.y : o.x; };
  switch (e.type) {
    case PointerEventType::Press:
      d = ScrollDragState{};
      d.down = true;
      d.start = d.last = e.windowPosition;
      break;
    case PointerEventType::Move:
      if (!d.down) break;
      if (!d.dragging && std::abs(main(e.windowPosition) - main(d.start)) > ctx.density.px(kTouchSlop)) {
        d.dragging = true;
        ctx.claimGesture();
      }
      if (d.dragging) {
        scrollBy(main(d.last) - main(e.windowPosition));
        e.consumed = true;
      }
      d.last = e.windowPosition;
      break;
    case PointerEventType::Release:
      if (d.dragging) e.consumed = true;
      d = ScrollDragState{};
      break;
    case PointerEventType::Cancel:
      d = ScrollDragState{};
      break;
    case PointerEventType::Scroll: {
      const float delta = main(e.scrollDelta);
      if (delta != 0 && scrollBy(delta) != 0) e.consumed = true;
      break;
    }
  }
}

// A scroll container's element: clips what it draws to its box and scrolls by drags and the
// wheel through scrollBy (pixels along the main axis, returning how far it moved).
class ScrollGestureElement : public ModifierElement {
 public:
  std::unique_ptr<ElementState> createState() const override { return std::make_unique<ScrollDragState>(); }

  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override {
    s.canvas().save();
    s.canvas().clipRect(box);
    inner();
    s.canvas().restore();
  }

  void onPointer(ElementState* st, PointerEvent& e, const PointerContext& ctx) const override {
    if (!enabled_) return;
    auto scroll = [this](float delta) { return scrollBy(delta); };
    handleScrollPointer(static_cast<ScrollDragState&>(*st), e, ctx, vertical_, scroll);
  }

 protected:
  ScrollGestureElement(bool vertical, bool enabled) : vertical_(vertical), enabled_(enabled) {}
  virtual float scrollBy(float delta) const = 0;

  bool vertical_;
  bool enabled_;
};

}  // namespace talvora::ui
