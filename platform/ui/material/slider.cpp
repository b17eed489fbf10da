#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/clickable.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {

constexpr Dp kHeight{44};
constexpr Dp kThumb{20};
constexpr Dp kTrack{4};
constexpr Dp kDefaultWidth{240};

struct SliderDrag {
  bool down = false, dragging = false, changed = false;
  float startX = 0;
};

float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The state layer around the thumb while it is pressed or has keyboard focus.
constexpr Dp kThumbStateLayer{40};
// How far an arrow key moves the value.
constexpr float kKeyStep = 0.05f;

struct SliderStates {
  MutableState<bool> pressed{false};
  MutableState<bool> focused{false};
};

}  // namespace

void Slider(float value, std::function<void(float)> onValueChange, SliderParams p, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& drag = remember([] { return std::make_shared<SliderDrag>(); });
  // The value keys step from: the caller's, then each one sent since (keys pressed in a
  // burst before the next frame build on each other).
  auto& latest = remember([] { return std::make_shared<float>(0.0f); });
  auto& states = remember([] { return SliderStates{}; });
  const ColorScheme& cs = theme::colorScheme();
  const float v = clamp01(value);
  *latest = v;
  const bool enabled = p.enabled;
  // Right to left, the value grows leftwards: the track, the thumb, drags and arrows mirror.
  const bool rtl = LocalLayoutDirection.current() == LayoutDirection::Rtl;
  const Color active = enabled ? cs.primary : cs.onSurface.copy(0.38f);
  const Color inactive = enabled ? cs.secondaryContainer : cs.onSurface.copy(0.12f);

  auto change = onValueChange;
  auto finished = p.onValueChangeFinished;
  auto pressed = states.pressed;
  auto onPointer = [drag, change, finished, enabled, pressed, rtl](PointerEvent& e, const PointerContext& ctx) mutable {
    if (!enabled) return;
    SliderDrag& s = *drag;
    const float r = ctx.density.px(kThumb) / 2;
    const float span = std::max(1.0f, ctx.box.width() - 2 * r);
    auto valueAt = [&](float x) {
      const float along = clamp01((x - ctx.box.left - r) / span);
      return rtl ? 1 - along : along;
    };
    auto emit = [&](float x) {
      s.changed = true;
      if (change) change(valueAt(x));
    };
    auto finish = [&] {
      pressed.setValue(false);
      const bool changed = s.changed;
      s = SliderDrag{};
      if (changed && finished) finished();
    };
    switch (e.type) {
      case PointerEventType::Press:
        s = SliderDrag{true, false, false, e.position.x};
        pressed.setValue(true);
        emit(e.position.x);
        e.consumed = true;
        break;
      case PointerEventType::Move:
        if (!s.down) break;
        if (!s.dragging && std::abs(e.position.x - s.startX) > ctx.density.px(kTouchSlop)) {
          s.dragging = true;
          ctx.claimGesture();  // a sideways drag is ours, not an enclosing scroll's
        }
        if (s.dragging) {
          emit(e.position.x);
          e.consumed = true;
        }
        break;
      case PointerEventType::Release:
        if (!s.down) break;
        e.consumed = true;
        finish();
        break;
      case PointerEventType::Cancel:
        if (s.down) finish();
        break;
      case PointerEventType::Scroll: break;
    }
  };
  // A move to a value at once (a key, a screen reader): clamped, and finished at once.
  auto set = [latest, change, finished, enabled](float to) {
    if (!enabled || !std::isfinite(to)) return false;
    const float next = clamp01(to);
    if (next != *latest) {
      *latest = next;
      if (change) change(next);
      if (finished) finished();
    }
    return true;
  };
  // Arrows step the value, Home and End go to the ends.
  auto onKey = [latest, set, rtl](const KeyEvent& k) {
    const float v = *latest;
    float next;
    switch (k.key) {
      case Key::Left: next = rtl ? v + kKeyStep : v - kKeyStep; break;
      case Key::Right: next = rtl ? v - kKeyStep : v + kKeyStep; break;
      case Key::Down: next = v - kKeyStep; break;
      case Key::Up: next = v + kKeyStep; break;
      case Key::Home: next = 0; break;
      case Key::End: next = 1; break;
      default: return false;
    }
    set(next);
    return true;
  };
  auto focused = states.focused;
  const Color ring = LocalFocusIndicatorColor.current();
  auto draw = [v, active, inactive, ring, states, rtl](DrawScope& s) {
    const Size size = s.size();
    const float r = s.px(kThumb) / 2;
    const float cy = size.height / 2;
    const float track = s.px(kTrack);
    const float along = (size.width - 2 * r) * v;
    const float x = rtl ? size.width - r - along : r + along;
    const CornerRadii round{track / 2, track / 2, track / 2, track / 2};
    s.canvas().drawRoundRect({r, cy - track / 2, size.width - r, cy + track / 2}, round, Brush::solid(inactive));
    const Rect filled =
        rtl ? Rect{x, cy - track / 2, size.width - r, cy + track / 2} : Rect{r, cy - track / 2, x, cy + track / 2};
    s.canvas().drawRoundRect(filled, round, Brush::solid(active));
    // Read while drawing: a press or a focus change redraws without composing.
    const bool pressed = states.pressed.value(), focused = states.focused.value();
    if (pressed || focused) {
      const float h = s.px(kThumbStateLayer) / 2;
      const float alpha = pressed ? kPressedStateLayerAlpha : kFocusedStateLayerAlpha;
      s.canvas().drawOval({x - h, cy - h, x + h, cy + h}, Brush::solid(active.copy(active.alpha() * alpha)));
      // The tint alone is faint: the keyboard's focus shows as a ring around it too.
      if (focused) {
        const float w = s.px(kFocusIndicatorThickness);
        s.canvas().strokeOval({x - h + w / 2, cy - h + w / 2, x + h - w / 2, cy + h - w / 2}, ring, {w});
      }
    }
    s.canvas().drawOval({x - r, cy - r, x + r, cy + r}, Brush::solid(active));
  };
  Box(Modifier()
          .semantics([&](SemanticsConfiguration& s) {
            role(s, Role::Slider);
            progress(s, ProgressInfo{v, 0, 1});
            if (enabled)
              setProgress(s, set);
            else
              disabled(s);
          })
          .then(p.modifier)
          .sizeIn(Dp(48), kHeight, kUnspecifiedDp, kUnspecifiedDp)
          .width(kDefaultWidth)
          .drawBehind(draw)
          .pointerInput(onPointer)
          .onFocusChanged([focused](bool f) mutable { focused.setValue(f); })
          .focusable(onKey, enabled));
  c.endGroup();
}

}  // namespace talvora::ui
