#include "platform/ui/input/clickable.hpp"

#include <cmath>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

namespace {

struct ClickState final : ElementState {
  MutableState<bool> pressed{false};
  Offset down;
};

class ClickableElement final : public ModifierElement {
 public:
  ClickableElement(std::function<void()> onClick, ClickableOptions o, Color indication)
      : onClick_(std::move(onClick)), options_(std::move(o)), indication_(indication) {}
  unsigned kinds() const override { return Pointer | Semantics | Draw; }
  std::unique_ptr<ElementState> createState() const override { return std::make_unique<ClickState>(); }

  void onPointer(ElementState* st, PointerEvent& e, const PointerContext& ctx) const override {
    auto& s = static_cast<ClickState&>(*st);
    switch (e.type) {
      case PointerEventType::Press:
        if (options_.enabled && !e.consumed) {
          s.pressed.setValue(true);
          s.down = e.position;
        }
        break;
      case PointerEventType::Move:
        if (s.pressed.peek()) {
          const float slop = ctx.density.px(kTouchSlop);
          if (std::hypot(e.position.x - s.down.x, e.position.y - s.down.y) > slop || e.consumed) s.pressed.setValue(false);
        }
        break;
      case PointerEventType::Release: {
        const bool wasPressed = s.pressed.peek();
        s.pressed.setValue(false);
        if (wasPressed && options_.enabled && !e.consumed && ctx.box.contains(e.position)) {
          e.consumed = true;
          if (onClick_) onClick_();
        }
        break;
      }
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
    c.onClick = [enabled, fn] {
      if (!enabled) return false;
      if (fn) fn();
      return true;
    };
  }

  void draw(DrawScope& scope, const Rect& box, Content inner, ElementState* st) const override {
    inner();
    if (!options_.indication || !st) return;
    auto& s = static_cast<ClickState&>(*st);
    if (!s.pressed.value()) return;
    const Shape shape = options_.indicationShape.value_or(RectangleShape());
    const Brush b = Brush::solid(indication_.copy(indication_.alpha() * kPressedStateLayerAlpha));
    if (shape.kind == Shape::Kind::Ellipse) scope.canvas().drawOval(box, b);
    else scope.canvas().drawRoundRect(box, shape.resolve(box.size(), scope.density(), scope.layoutDirection()), b);
  }

 private:
  std::function<void()> onClick_;
  ClickableOptions options_;
  Color indication_;
};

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

}  // namespace

Modifier Modifier::clickable(std::function<void()> onClick, ClickableOptions options) const {
  const Color indication = options.indicationColor.value_or(LocalIndicationColor.current());
  return then(std::make_shared<const ClickableElement>(std::move(onClick), std::move(options), indication));
}

Modifier Modifier::pointerInput(std::function<void(PointerEvent&, const PointerContext&)> handler) const {
  return then(std::make_shared<const PointerInputElement>(std::move(handler)));
}

}  // namespace talvora::ui
