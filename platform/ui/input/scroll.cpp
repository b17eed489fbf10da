/*
 * Keeps a scroll position within the length by which the content exceeds its viewport, and lays
 * the content out shifted by it. Each layout measures the content without a limit along the
 * scrolling axis and hands the resulting range to the state. Gestures handled in the base class
 * come back through scrollBy, which changes the position that the next layout reads.
 */
#include <algorithm>
#include <cmath>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/input/scroll_gesture.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

// The result is the distance really covered: at 90 of a maximum of 100, a delta of 30 stops at 100
// and returns 10. NaN is refused up front because clamp would let it through into the position.
float ScrollState::scrollBy(float delta) {
  if (!std::isfinite(delta)) return 0;
  const float cur = value_.peek();
  const float next = std::clamp(cur + delta, 0.0f, std::max(0.0f, max_));
  value_.setValue(next);
  return next - cur;
}

// The range is 0..0 until the first layout sets it, so a call before then lands on 0.
void ScrollState::scrollTo(float v) {
  if (!std::isfinite(v)) return;
  value_.setValue(std::clamp(v, 0.0f, std::max(0.0f, max_)));
}

// Content shorter than the viewport gives a negative maximum, kept as 0. A position beyond a
// shrunken range is pulled back.
void ScrollState::setBounds(float maxValue, float viewport) {
  max_ = std::max(0.0f, maxValue);
  viewport_ = viewport;
  if (value_.peek() > max_) value_.setValue(max_);
}

ScrollState& rememberScrollState(float initial, std::source_location loc) {
  return remember([initial] { return ScrollState(initial); }, loc);
}

namespace {

// Pixels one wheel notch scrolls.
constexpr Dp kWheelStep{48};

class ScrollElement final : public ScrollGestureElement {
 public:
  ScrollElement(ScrollState& s, bool vertical, bool enabled) : ScrollGestureElement(vertical, enabled), state_(&s) {}
  unsigned kinds() const override { return Layout | Pointer | Draw | ClipHits; }

  Size measure(const MeasureContext& ctx, const Constraints& c, MeasureNext next, Offset& inner) const override {
    Constraints ic = c;
    if (vertical_) {
      ic.minHeight = 0;
      ic.maxHeight = kInfinity;
    } else {
      ic.minWidth = 0;
      ic.maxWidth = kInfinity;
    }
    const Size child = next(ic);
    const Size own = c.constrain(child);
    const float viewport = vertical_ ? own.height : own.width;
    // Content of 1000 in a viewport of 400 gives a maximum of 600. This comes before the position
    // is read below, so the offset uses the corrected value.
    state_->setBounds((vertical_ ? child.height : child.width) - viewport, viewport);
    const float v = std::round(state_->value());  // read in layout: a scroll moves the content
    // In a right-to-left layout a row starts at its right edge, so position 0 shows that end
    // (and content narrower than the viewport sits against it).
    mirrored_ = !vertical_ && ctx.direction == LayoutDirection::Rtl;
    // Mirrored, with a viewport of 300 and content of 500, position 0 places the content at -200
    // and position 200 places it at 0.
    inner = vertical_ ? Offset{0, -v} : Offset{mirrored_ ? viewport - child.width + v : -v, 0};
    return own;
  }

 private:
  // Mirrored positions grow leftward, so the sign flips here. The returned distance then has the
  // opposite sign to delta, and callers rely on its size only.
  float scrollBy(float delta) const override { return state_->scrollBy(mirrored_ ? -delta : delta); }
  bool canScroll(float delta) const override {
    return (mirrored_ ? -delta : delta) > 0 ? state_->canScrollForward() : state_->canScrollBackward();
  }
  bool mirrored() const override { return mirrored_; }

  ScrollState* state_;
  mutable bool mirrored_ = false;  // as of the last layout
};

}  // namespace

float wheelStepPx(const Density& d) { return d.px(kWheelStep); }

Modifier Modifier::verticalScroll(ScrollState& state, bool enabled) const {
  return then(std::make_shared<const ScrollElement>(state, true, enabled));
}
Modifier Modifier::horizontalScroll(ScrollState& state, bool enabled) const {
  return then(std::make_shared<const ScrollElement>(state, false, enabled));
}

}  // namespace talvora::ui
