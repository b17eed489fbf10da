#pragma once
// The drag, fling and wheel handling that every scroll container shares.

#include <memory>

#include "platform/async/job.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/animation.hpp"

namespace talvora::ui {

// What a running fling or wheel glide still has to cover.
struct ScrollMotion {
  float wheelPending = 0;  // pixels the wheel asked for that the glide has not covered yet
  float flingVelocity = 0;
  async::Job job;
  bool running = false;
};

struct ScrollDragState final : ElementState {
  ~ScrollDragState() override { motion->job.cancel(); }
  bool down = false;
  bool dragging = false;
  Offset start, last;
  VelocityTracker tracker;
  std::shared_ptr<ScrollMotion> motion = std::make_shared<ScrollMotion>();
};

// A scroll container's element: clips what it draws to its box, follows drags past the
// touch slop (claiming the gesture), flings on with the drag's velocity when let go and
// glides over what the wheel asks for; with reduced motion a fling stops where the drag
// ends and the wheel jumps. A container that scrolls only sideways takes the wheel's turns
// up and down as well, toward the end of its content (as desktop toolkits do: a plain mouse
// has no sideways wheel). `scrollBy` takes pixels along the main axis, to the right or down,
// and returns how far it moved; `canScroll` says whether a move in that direction is
// possible.
class ScrollGestureElement : public ModifierElement {
 public:
  std::unique_ptr<ElementState> createState() const override { return std::make_unique<ScrollDragState>(); }
  void draw(DrawScope& s, const Rect& box, Content inner, ElementState*) const override;
  // The clip to its box: nothing else.
  std::optional<std::uint64_t> drawKey() const override { return 0x5C0117u; }
  void onPointer(ElementState* st, PointerEvent& e, const PointerContext& ctx) const override;
  bool isVertical() const noexcept { return vertical_; }
  // Scrolls so that [start, end), along the main axis in window pixels, shows inside the
  // viewport [viewStart, viewEnd) (its start when it is the longer); returns how far the
  // content moved toward the start of the window.
  float reveal(float start, float end, float viewStart, float viewEnd) const;
  // Containers that make only the items they show (lazy lists): focus traversal moves them
  // on past their last shown item, so that the next one is made and can take focus.
  virtual bool makesOnlyWhatShows() const { return false; }
  bool nudge(float delta) const { return enabled_ && canScroll(delta) && scrollBy(delta) != 0; }

 protected:
  ScrollGestureElement(bool vertical, bool enabled);
  virtual float scrollBy(float delta) const = 0;
  virtual bool canScroll(float delta) const = 0;
  // A row in a right-to-left layout: its content runs from the right edge.
  virtual bool mirrored() const { return false; }

  bool vertical_;
  bool enabled_;
  bool reduceMotion_;

 private:
  void startMotion(ScrollDragState& d, const PointerContext& ctx) const;
  float wheelDelta(Offset turn, const PointerContext& ctx) const;
};

}  // namespace talvora::ui
