#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/modal_layer.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {

struct SheetDrag {
  bool down = false, dragging = false;
  float startY = 0, startOffset = 0;
  VelocityTracker tracker;
};

// What the sheet's motion shares between its pointer handler, its layout and its effects.
struct SheetMotion {
  Animatable offset{0};  // px the sheet sits below its resting place
  float height = -1;     // the sheet's height at the last layout; -1 before the first
  bool opened = false;   // the opening has begun (before it, the sheet waits below the window)
  bool closing = false;
  SheetDrag drag;
};

// How the sheet moves: without overshoot, in about a third of a second.
constexpr SpringSpec kSheetSpring{1.0f, 400.0f, 0.5f};
// A downward fling faster than this lets the sheet go, however short (dp per second).
constexpr float kDismissVelocityDp = 700;

}  // namespace

void ModalBottomSheet(std::function<void()> onDismissRequest, ModalBottomSheetParams p, Content content,
                      std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  const bool reduceMotion = LocalReduceMotion.current();
  auto& motion = remember([&] {
    auto m = std::make_shared<SheetMotion>();
    m->opened = reduceMotion;  // with reduced motion it is there at once
    return m;
  });
  CoroutineScope& scope = rememberCoroutineScope();
  const ColorScheme& cs = theme::colorScheme();
  const Density d = LocalDensity.current();
  const Insets safe = LocalWindowInsets.current().safeDrawing();
  const float topRoom = d.px(Dp(safe.top.value + BottomSheetDefaults::TopGap.value));
  const float maxWidth = d.px(p.maxWidth);
  const Shape shape = p.shape.value_or(RoundedCornerShape(Dp(28), Dp(28), Dp(0), Dp(0)));
  const Color container = p.containerColor.value_or(cs.surfaceContainerLow);
  const Color scrim = p.scrimColor.value_or(cs.scrim.copy(0.32f));

  // Opens from below the window once its height is known (after the first layout).
  LaunchedEffect(0, [motion]() -> async::Task<void> {
    if (motion->opened) co_return;
    while (motion->height < 0) co_await awaitFrameNanos();
    motion->offset.snapTo(motion->height);
    motion->opened = true;
    co_await motion->offset.animateTo(0, kSheetSpring);
  });

  // Every way out (the scrim, Escape, a swipe) slides the sheet away before asking the
  // caller to stop showing it.
  auto dismiss = [motion, scope, reduceMotion, onDismissRequest](float velocity) {
    if (motion->closing) return;
    motion->closing = true;
    if (reduceMotion || motion->height <= 0) {
      if (onDismissRequest) onDismissRequest();
      return;
    }
    scope.launch([motion, onDismissRequest, velocity]() -> async::Task<void> {
      co_await motion->offset.animateTo(motion->height, kSheetSpring, velocity);
      if (onDismissRequest) onDismissRequest();
    });
  };
  // Back to rest after a short drag, or away after a long or fast one.
  auto onDrag = [motion, scope, reduceMotion, dismiss](PointerEvent& e, const PointerContext& ctx) mutable {
    SheetDrag& s = motion->drag;
    if (motion->closing) return;
    auto settle = [&](float velocity) {
      if (reduceMotion) {
        motion->offset.snapTo(0);
        return;
      }
      scope.launch(
          [motion, velocity]() -> async::Task<void> { co_await motion->offset.animateTo(0, kSheetSpring, velocity); });
    };
    switch (e.type) {
      case PointerEventType::Press:
        s = SheetDrag{true, false, e.windowPosition.y, motion->offset.peek(), {}};
        s.tracker.add(e.uptimeMillis, e.windowPosition.y);
        break;
      case PointerEventType::Move:
        if (!s.down) break;
        s.tracker.add(e.uptimeMillis, e.windowPosition.y);
        if (!s.dragging && e.windowPosition.y - s.startY > ctx.density.px(kTouchSlop)) {
          s.dragging = true;
          ctx.claimGesture();
        }
        if (s.dragging) {
          motion->offset.snapTo(std::max(0.0f, s.startOffset + e.windowPosition.y - s.startY));
          e.consumed = true;
        }
        break;
      case PointerEventType::Release: {
        const bool wasDragging = s.dragging;
        s.tracker.add(e.uptimeMillis, e.windowPosition.y);
        const float velocity = s.tracker.velocity();
        s = SheetDrag{};
        if (!wasDragging) break;
        e.consumed = true;
        // A drag past a quarter of the sheet (or 56 dp at least), or a fast downward one,
        // lets it go; anything else springs back with the drag's speed.
        const float threshold = std::max(ctx.density.px(Dp(56)), ctx.node->size().height / 4);
        if (motion->offset.peek() > threshold || velocity > ctx.density.px(Dp(kDismissVelocityDp)))
          dismiss(velocity);
        else
          settle(velocity);
        break;
      }
      case PointerEventType::Cancel:
        if (s.dragging) settle(0);
        s = SheetDrag{};
        break;
      case PointerEventType::Scroll: break;
    }
  };

  auto layer = [&] {
    // The scrim covers the window; the sheet sits at the bottom, centred, below the top room,
    // lowered by its motion (read here, so that moving it lays out again without composing).
    MeasurePolicy place = [topRoom, maxWidth, motion](const MeasureContext&, std::span<LayoutNode* const> kids,
                                                      const Constraints& k) {
      const float w = k.maxWidth, h = k.maxHeight;
      if (kids.size() > 0) {
        kids[0]->measure(Constraints::fixed(w, h));
        kids[0]->place({0, 0});
      }
      if (kids.size() > 1) {
        const Size s = kids[1]->measure({0, std::min(w, maxWidth), 0, std::max(0.0f, h - topRoom)});
        motion->height = s.height;
        const float offset = motion->offset.value();  // read even before the opening, to hear it start
        const float lowered = motion->opened ? std::clamp(offset, 0.0f, s.height) : s.height;
        kids[1]->place({std::round((w - s.width) / 2), std::round(h - s.height + lowered)});
      }
      return Size{w, h};
    };
    auto children = [&] {
      // The scrim fades with the sheet's travel.
      auto fade = [motion, scrim](DrawScope& s) {
        const float h = motion->height, offset = motion->offset.value();
        const float lowered = !motion->opened ? 1.0f : h > 0 ? std::clamp(offset / h, 0.0f, 1.0f) : 0.0f;
        if (lowered >= 1) return;
        s.canvas().drawRect({0, 0, s.size().width, s.size().height},
                            Brush::solid(scrim.copy(scrim.alpha() * (1 - lowered))));
      };
      Box(Modifier()
              .fillMaxSize()
              .drawBehind(fade)
              .clickable([dismiss] { dismiss(0); }, {.onClickLabel = std::string("Dismiss"),
                                                     .indication = false,
                                                     .focusable = false,
                                                     .pointerIcon = PointerIcon::Default})
              .semantics([](SemanticsConfiguration& s) {
                // Readers close the sheet with its own buttons or Escape.
                hideFromReaders(s);
              })
              .testTag("sheet_scrim"));
      Column({.modifier = Modifier()
                              .fillMaxWidth()
                              .clip(shape)
                              .background(container, shape)
                              .pointerInput(onDrag)
                              .semantics([&](SemanticsConfiguration& s) {
                                if (!p.title.empty()) paneTitle(s, p.title);
                              })
                              .then(p.modifier),
              .horizontalAlignment = HorizontalAlignment::CenterHorizontally()},
             [&] {
               if (p.dragHandle) {
                 Box(Modifier()
                         .padding(Dp(0), Dp(22))
                         .size(Dp(32), Dp(4))
                         .background(cs.onSurfaceVariant.copy(0.4f), CircleShape()));
               }
               auto body = [&] {
                 CompositionLocalProvider({LocalContentColor.provides(contentColorFor(cs, container, cs.onSurface))},
                                          content);
               };
               Column({.modifier = Modifier().fillMaxWidth().weight(1, false).safeDrawingPadding(
                           WindowInsetsSides{WindowInsetsSides::Bottom})},
                      body);
             });
    };
    Layout(Modifier().fillMaxSize(), std::move(place), children);
  };
  // Gone without a dismiss request (the caller stopped showing it), it slides away all the
  // same, from wherever it is.
  auto exit = [motion, reduceMotion]() -> async::Task<void> {
    if (reduceMotion || !motion->opened || motion->height <= 0) co_return;
    motion->closing = true;
    co_await motion->offset.animateTo(motion->height, kSheetSpring);
  };
  ModalLayer(
      layer, [dismiss] { dismiss(0); }, exit);
  c.endGroup();
}

}  // namespace talvora::ui
