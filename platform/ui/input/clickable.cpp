/*
 * Turns a press and release, Enter or Space, or an assistive-technology click into one callback,
 * and draws the feedback for it. The elements are const, so whatever changes between events sits
 * in the ClickState that createState makes: the event handlers write it, draw reads it. A Press
 * arms the click, and a Move too far, a Cancel or the Release disarms it; only a Release still
 * armed and inside the box clicks. drawStateLayer stands apart from the element and works from
 * plain flags.
 */
#include "platform/ui/input/clickable.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

namespace {

// pressed is both what the layer shows and what lets a Release click. down means something only
// while pressed is true; nothing draws from it, so it is no MutableState.
struct ClickState final : ElementState {
  MutableState<bool> pressed{false};
  MutableState<bool> hovered{false};
  MutableState<bool> focused{false};
  Offset down;
};

class ClickableElement final : public ModifierElement {
 public:
  ClickableElement(std::function<void()> onClick, ClickableOptions o, Color indication, Color focusRing)
      : onClick_(std::move(onClick)), options_(std::move(o)), indication_(indication), focusRing_(focusRing) {}
  // A disabled element still counts as a Pointer one, so the router's hit test stops at it and
  // siblings beneath do not get the click. It loses only Focus and Icon.
  unsigned kinds() const override {
    return Pointer | Semantics | Draw | (stop() ? Focus : 0u) | (options_.enabled ? Icon : 0u);
  }
  bool isFocusStop() const override { return stop(); }
  PointerIcon pointerIcon() const override { return options_.pointerIcon; }
  std::unique_ptr<ElementState> createState() const override { return std::make_unique<ClickState>(); }

  void onFocusChanged(ElementState* st, bool focused) const override {
    if (st) static_cast<ClickState&>(*st).focused.setValue(focused);
  }
  void onHoverChanged(ElementState* st, bool hovered) const override {
    if (st) static_cast<ClickState&>(*st).hovered.setValue(hovered);
  }
  // True keeps the key from the router's own handling, even when onClick_ is empty; a disabled
  // element lets it pass on.
  bool onKey(ElementState*, const KeyEvent& k) const override {
    if (!options_.enabled || (k.key != Key::Enter && k.key != Key::Space)) return false;
    if (onClick_) onClick_();
    return true;
  }

  void onPointer(ElementState* st, PointerEvent& e, const PointerContext& ctx) const override {
    auto& s = static_cast<ClickState&>(*st);
    switch (e.type) {
      case PointerEventType::Press:
        // The press is left unconsumed so that enclosing handlers see it too. Of two nested
        // clickables both arm, and the inner one, called first, consumes the Release.
        if (options_.enabled && !e.consumed) {
          s.pressed.setValue(true);
          s.down = e.position;
        }
        break;
      case PointerEventType::Move:
        if (s.pressed.peek()) {
          const float slop = ctx.density.px(kTouchSlop);
          // Distance is measured straight from the press: 3 px across and 4 px down count as 5.
          // Coming back does not arm it again; that takes a new Press.
          if (std::hypot(e.position.x - s.down.x, e.position.y - s.down.y) > slop || e.consumed)
            s.pressed.setValue(false);
        }
        break;
      case PointerEventType::Release: {
        // Read before the reset, which would lose it. The reset comes before the callback, so one
        // that throws leaves no element looking pressed.
        const bool wasPressed = s.pressed.peek();
        s.pressed.setValue(false);
        if (wasPressed && options_.enabled && !e.consumed && ctx.box.contains(e.position)) {
          // Set ahead of the callback: the router catches what that throws and still reads the
          // flag, so an outer clickable does not click as well.
          e.consumed = true;
          if (onClick_) onClick_();
        }
        break;
      }
      // Also arrives when another handler claims the gesture, such as a scroll that starts under
      // the finger.
      case PointerEventType::Cancel: s.pressed.setValue(false); break;
      case PointerEventType::Scroll: break;
    }
  }

  void applySemantics(SemanticsConfiguration& c) const override {
    c.mergeDescendants = true;
    if (options_.role) c.role = options_.role;
    if (!options_.enabled) c.disabled = true;
    if (options_.onClickLabel) c.onClickLabel = options_.onClickLabel;
    auto enabled = options_.enabled;
    auto fn = onClick_;
    // Captures copies, not this, so the action does not depend on the element staying alive. The
    // result says whether the click was accepted, which an empty callback does not change.
    c.onClick = [enabled, fn] {
      if (!enabled) return false;
      if (fn) fn();
      return true;
    };
  }

  void draw(DrawScope& scope, const Rect& box, Content inner, ElementState* st) const override {
    // Content first, so that the layer and the ring lie over it.
    inner();
    if (!options_.indication || !st) return;
    auto& s = static_cast<ClickState&>(*st);
    const bool enabled = options_.enabled;
    drawStateLayer(scope, box, options_.indicationShape.value_or(RectangleShape()), indication_,
                   enabled && s.hovered.value(), s.focused.value(), s.pressed.value(), focusRing_);
  }
  // Covers what draw takes from the element itself; hover, focus and press are left out as they
  // belong to the state. A new field that draw reads has to be added here, or elements that look
  // different share a key.
  std::optional<std::uint64_t> drawKey() const override {
    DrawHash h;
    h.add(std::uint64_t{7}).add(std::uint64_t{options_.indication}).add(std::uint64_t{options_.enabled});
    h.add(std::uint64_t{options_.indicationShape.has_value()});
    if (options_.indicationShape) h.add(drawKeyOf(*options_.indicationShape));
    return h.add(std::uint64_t{indication_.argb}).add(std::uint64_t{focusRing_.argb}).value();
  }

 private:
  // Shared by kinds() and isFocusStop(), so that focus requests and Tab agree on what can take
  // focus.
  bool stop() const { return options_.enabled && options_.focusable; }

  std::function<void()> onClick_;
  ClickableOptions options_;
  Color indication_;
  Color focusRing_;
};

// Hands on events that are already consumed too; the handler has to check that itself.
class PointerInputElement final : public ModifierElement {
 public:
  explicit PointerInputElement(std::function<void(PointerEvent&, const PointerContext&)> fn) : fn_(std::move(fn)) {}
  unsigned kinds() const override { return Pointer; }
  void onPointer(ElementState*, PointerEvent& e, const PointerContext& ctx) const override {
    if (fn_) fn_(e, ctx);
  }

 private:
  std::function<void(PointerEvent&, const PointerContext&)> fn_;
};

// Not a Pointer element, so it never joins a gesture's path; only the router's search for an icon
// finds it, innermost first.
class PointerIconElement final : public ModifierElement {
 public:
  explicit PointerIconElement(PointerIcon icon) : icon_(icon) {}
  unsigned kinds() const override { return Icon; }
  PointerIcon pointerIcon() const override { return icon_; }

 private:
  PointerIcon icon_;
};

}  // namespace

void drawStateLayer(DrawScope& scope, const Rect& box, const Shape& shape, Color content, bool hovered, bool focused,
                    bool pressed, Color focusRing) {
  // One opacity is chosen, not a sum: pressed and hovered together give 0.10, not 0.18.
  const float alpha = pressed   ? kPressedStateLayerAlpha
                      : focused ? kFocusedStateLayerAlpha
                      : hovered ? kHoveredStateLayerAlpha
                                : 0.0f;
  const CornerRadii radii = shape.resolve(box.size(), scope.density(), scope.layoutDirection());
  const bool oval = shape.kind == Shape::Kind::Ellipse;
  if (alpha > 0) {
    // Scales the colour's own alpha: a content colour at 0.5 gives 0.05 when pressed.
    const Brush b = Brush::solid(content.copy(content.alpha() * alpha));
    if (oval)
      scope.canvas().drawOval(box, b);
    else
      scope.canvas().drawRoundRect(box, radii, b);
  }
  if (!focused) return;
  // Two bands: the outer one in the ring's colour stands out from what is around the
  // element, the inner one in the element's content colour from its own fill (a filled
  // button's fill is much the ring's colour).
  const float outer = scope.px(kFocusIndicatorThickness);
  const float inner = scope.px(kFocusIndicatorInnerThickness);
  // A stroke is centred on its outline, so the outline moves in by inset plus half the width. With
  // both bands 2 px wide, d is 1 and then 3, covering 0 to 2 and 2 to 4 from the edge.
  auto band = [&](float inset, float w, Color color) {
    const float d = inset + w / 2;
    const Rect r{box.left + d, box.top + d, box.right - d, box.bottom - d};
    // Too small a box leaves no outline: at d = 3 a box 6 px wide has none.
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (oval) {
      scope.canvas().strokeOval(r, color, {w});
      return;
    }
    // Corners shrink with the outline to stay concentric: a radius of 12 becomes 9 at d = 3, and
    // never less than 0.
    auto shrink = [&](float v) { return std::max(0.0f, v - d); };
    scope.canvas().strokeRoundRect(
        r, {shrink(radii.topLeft), shrink(radii.topRight), shrink(radii.bottomRight), shrink(radii.bottomLeft)}, color,
        {w});
  };
  band(0, outer, focusRing);
  band(outer, inner, content.copy(1.0f));
}

Modifier Modifier::pointerIcon(PointerIcon icon) const {
  return then(std::make_shared<const PointerIconElement>(icon));
}

Modifier Modifier::clickable(std::function<void()> onClick, ClickableOptions options) const {
  // Both colours are read when the modifier is built and then stay with the element. This one has
  // to be taken before options is moved from.
  const Color indication = options.indicationColor.value_or(LocalIndicationColor.current());
  return then(std::make_shared<const ClickableElement>(std::move(onClick), std::move(options), indication,
                                                       LocalFocusIndicatorColor.current()));
}

Modifier Modifier::pointerInput(std::function<void(PointerEvent&, const PointerContext&)> handler) const {
  return then(std::make_shared<const PointerInputElement>(std::move(handler)));
}

}  // namespace talvora::ui
