/*
 * Turns pointer events into scrolling: drags move the content directly, while flings and wheel
 * turns leave amounts in a shared ScrollMotion that one frame loop works off. Both go through the
 * subclass's scrollBy, and a shortfall in what it returns tells the loop that an edge was reached.
 * A press cancels the loop and clears what was left.
 */
#include "platform/ui/input/scroll_gesture.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/frame_clock.hpp"

namespace talvora::ui {

namespace {

// Slower drags than this end where they are let go (dp per second).
constexpr float kMinFlingDpPerSecond = 50;
// The wheel's glide covers about 63 % of what is left every this many seconds.
constexpr float kWheelGlideSeconds = 0.04f;

}  // namespace

// Reduced motion is read once, at construction, so a changed setting reaches only elements built
// afterwards.
ScrollGestureElement::ScrollGestureElement(bool vertical, bool enabled)
    : vertical_(vertical), enabled_(enabled), reduceMotion_(LocalReduceMotion.current()) {}

// The save and restore pair keeps the clip from reaching whatever is drawn after this element.
void ScrollGestureElement::draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const {
  s.canvas().save();
  s.canvas().clipRect(box);
  inner();
  s.canvas().restore();
}

void ScrollGestureElement::onPointer(ElementState* st, PointerEvent& e, const PointerContext& ctx) const {
  if (!enabled_) return;
  // The cast relies on createState, which makes a ScrollDragState.
  auto& d = static_cast<ScrollDragState&>(*st);
  const auto main = [this](Offset o) { return vertical_ ? o.y : o.x; };
  switch (e.type) {
    case PointerEventType::Press:
      // A press stops a fling or a glide where it is.
      d.motion->job.cancel();
      *d.motion = ScrollMotion{};
      d.down = true;
      d.dragging = false;
      // Window coordinates are used throughout the drag, since they stay put when the node itself
      // moves under the pointer.
      d.start = d.last = e.windowPosition;
      d.tracker.reset();
      d.tracker.add(e.uptimeMillis, main(e.windowPosition));
      break;
    case PointerEventType::Move:
      if (!d.down) break;
      d.tracker.add(e.uptimeMillis, main(e.windowPosition));
      if (!d.dragging && std::abs(main(e.windowPosition) - main(d.start)) > ctx.density.px(kTouchSlop)) {
        d.dragging = true;
        ctx.claimGesture();
      }
      if (d.dragging) {
        // Only the stretch since the previous move is scrolled, not the whole way from the press.
        // With a slop of 8 px and moves to 5 and then 10, the first scroll covers 5.
        scrollBy(main(d.last) - main(e.windowPosition));
        e.consumed = true;
      }
      d.last = e.windowPosition;
      break;
    case PointerEventType::Release: {
      const bool dragging = d.dragging;
      d.down = d.dragging = false;
      // A press that never became a drag leaves its release unconsumed, so it can still count as a
      // tap.
      if (!dragging) break;
      e.consumed = true;
      d.tracker.add(e.uptimeMillis, main(e.windowPosition));
      // The content moves against the pointer.
      const float velocity = -d.tracker.velocity();
      if (reduceMotion_ || std::abs(velocity) < ctx.density.px(Dp(kMinFlingDpPerSecond))) break;
      d.motion->flingVelocity = velocity;
      startMotion(d, ctx);
      break;
    }
    case PointerEventType::Cancel: d.down = d.dragging = false; break;
    case PointerEventType::Scroll: {
      const float delta = wheelDelta(e.scrollDelta, ctx);
      // A turn that cannot move the content stays unconsumed.
      if (delta == 0 || !std::isfinite(delta) || !canScroll(delta)) break;
      e.consumed = true;
      if (reduceMotion_) {
        scrollBy(delta);
        break;
      }
      // A turn against the glide's direction starts afresh.
      if (d.motion->wheelPending * delta < 0) d.motion->wheelPending = 0;
      // Turns in the same direction add up: 30 px left plus 48 makes 78. With -30 left, the line
      // above drops it and 48 remains.
      d.motion->wheelPending += delta;
      d.motion->flingVelocity = 0;
      startMotion(d, ctx);
      break;
    }
  }
}

// Starts the frame loop unless one is running; a running loop picks up the new amounts from the
// shared motion by itself.
void ScrollGestureElement::startMotion(ScrollDragState& d, const PointerContext& ctx) const {
  if (d.motion->running || !ctx.composition) return;
  std::size_t index = 0;
  // The element's position in the node is remembered instead of its address, which may be gone by
  // a later frame.
  for (std::size_t i = 0; i < ctx.node->elementCount(); ++i)
    if (&ctx.node->element(i) == this) index = i;
  const float stop = ctx.density.px(Dp(kMinFlingDpPerSecond));
  // The loop shares ownership, so the motion outlives the drag state if that is destroyed first.
  auto motion = d.motion;
  // Each frame goes to the element the node holds then: recomposition replaces elements.
  auto node = ctx.node->handle();
  auto run = [motion, node, index, stop]() -> async::Task<void> {
    auto scroll = [&](float delta) -> float {
      LayoutNode* n = node.get();
      if (!n || index >= n->elementCount()) return 0;
      auto* el = dynamic_cast<const ScrollGestureElement*>(&n->element(index));
      return el ? el->scrollBy(delta) : 0;
    };
    // The first frame only supplies a starting time; movement begins with the second.
    std::int64_t last = co_await awaitFrameNanos();
    for (;;) {
      const std::int64_t now = co_await awaitFrameNanos();
      // After a stall the step counts as at most 0.1 s, which prevents a large jump.
      const float dt = std::clamp(static_cast<float>(now - last) / 1e9f, 0.0f, 0.1f);
      last = now;
      float delta = 0;
      // With 48 px pending and a frame of 16 ms, about 33 % is due: 15.8, rounded to 16, leaving
      // 32.
      if (motion->wheelPending != 0) {
        // Whole pixels until the last step, so that the steps add up to exactly what was asked.
        float step = std::round(motion->wheelPending * (1 - std::exp(-dt / kWheelGlideSeconds)));
        // A step that rounds to nothing, or would leave less than a pixel, takes all that remains,
        // so the glide is sure to end.
        if (step == 0 || std::abs(motion->wheelPending - step) < 1) step = motion->wheelPending;
        motion->wheelPending -= step;
        delta += step;
      }
      if (motion->flingVelocity != 0) {
        const float next = motion->flingVelocity * std::exp(-kFlingFriction * dt);
        // This is the decaying velocity integrated over the frame, so the distance covered hardly
        // depends on the frame rate.
        delta += (motion->flingVelocity - next) / kFlingFriction;
        motion->flingVelocity = std::abs(next) < stop ? 0 : next;
      }
      if (delta != 0) {
        // The sizes are compared because a mirrored container returns the opposite sign. Half a
        // pixel of shortfall is tolerated; moving 4 of 10 ends both motions. A vanished node moves
        // 0 and ends them likewise.
        const float moved = scroll(delta);
        // At an edge: nothing more to cover.
        if (std::abs(moved) + 0.5f < std::abs(delta)) motion->wheelPending = motion->flingVelocity = 0;
      }
      if (motion->wheelPending == 0 && motion->flingVelocity == 0) break;
    }
    motion->running = false;
  };
  motion->running = true;
  // A coroutine lambda reads its captures from the lambda object, which therefore has to live as
  // long as the coroutine; hence the shared pointer.
  motion->job =
      async::launch(ctx.composition->executor(), detail::runHeld(std::make_shared<decltype(run)>(std::move(run))),
                    [weak = ctx.composition->weakSelf(), motion](std::exception_ptr e) {
                      // An exception skips the reset at the loop's end, and without this one no
                      // later motion could start.
                      motion->running = false;
                      if (Composition* composition = weak.get()) composition->reportError(e);
                    });
}

float ScrollGestureElement::wheelDelta(Offset turn, const PointerContext& ctx) const {
  if (vertical_) return turn.y;
  if (turn.x != 0 || turn.y == 0) return turn.x;
  // A node that scrolls both ways keeps the turns up and down for its vertical scroll.
  for (std::size_t i = 0; ctx.node && i < ctx.node->elementCount(); ++i) {
    const auto* other = dynamic_cast<const ScrollGestureElement*>(&ctx.node->element(i));
    if (other && other->vertical_) return 0;
  }
  // Mirrored content ends at the left, so a downward turn of 48 becomes -48, which a mirrored
  // scrollBy turns into an advance of 48.
  return mirrored() ? -turn.y : turn.y;
}

// In a view of 0 to 400, an item from 380 to 450 needs 50. One from 100 to 600 would need 200,
// pushing its start out to -100, so 100 is used and its start lines up with the view's.
float ScrollGestureElement::reveal(float start, float end, float viewStart, float viewEnd) const {
  if (!enabled_) return 0;
  float delta = 0;
  if (end > viewEnd) delta = end - viewEnd;
  if (start - delta < viewStart) delta = start - viewStart;
  if (delta == 0 || !std::isfinite(delta) || !canScroll(delta)) return 0;
  // The sign comes from delta because a mirrored scrollBy reports its movement reversed.
  return std::copysign(std::abs(scrollBy(delta)), delta);
}

}  // namespace talvora::ui
