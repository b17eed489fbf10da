#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/modal_layer.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {

struct SheetDrag {
  bool down = false, dragging = false;
  float startY = 0;
};

}  // namespace

void ModalBottomSheet(std::function<void()> onDismissRequest, ModalBottomSheetParams p, Content content,
                      std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& offset = remember([] { return mutableStateOf(0.0f); });  // px the sheet is dragged down
  auto& drag = remember([] { return std::make_shared<SheetDrag>(); });
  const ColorScheme& cs = theme::colorScheme();
  const Density d = LocalDensity.current();
  const Insets safe = LocalWindowInsets.current().safeDrawing();
  const float topRoom = d.px(Dp(safe.top.value + BottomSheetDefaults::TopGap.value));
  const float maxWidth = d.px(p.maxWidth);
  const Shape shape = p.shape.value_or(RoundedCornerShape(Dp(28), Dp(28), Dp(0), Dp(0)));
  const Color container = p.containerColor.value_or(cs.surfaceContainerLow);
  const Color scrim = p.scrimColor.value_or(cs.scrim.copy(0.32f));

  auto dismiss = onDismissRequest;
  // A drag past a quarter of the sheet (or 56 dp at least) lets it go; a shorter one springs back.
  auto onDrag = [offset, drag, dismiss](PointerEvent& e, const PointerContext& ctx) mutable {
    SheetDrag& s = *drag;
    switch (e.type) {
      case PointerEventType::Press:
        s = SheetDrag{true, false, e.windowPosition.y};
        break;
      case PointerEventType::Move:
        if (!s.down) break;
        if (!s.dragging && e.windowPosition.y - s.startY > ctx.density.px(kTouchSlop)) {
          s.dragging = true;
          ctx.claimGesture();
        }
        if (s.dragging) {
          offset.setValue(std::max(0.0f, e.windowPosition.y - s.startY));
          e.consumed = true;
        }
        break;
      case PointerEventType::Release: {
        const bool wasDragging = s.dragging;
        s = SheetDrag{};
        if (!wasDragging) break;
        e.consumed = true;
        const float threshold = std::max(ctx.density.px(Dp(56)), ctx.node->size().height / 4);
        const bool away = offset.peek() > threshold;
        offset.setValue(0);
        if (away && dismiss) dismiss();
        break;
      }
      case PointerEventType::Cancel:
        s = SheetDrag{};
        offset.setValue(0);
        break;
      case PointerEventType::Scroll: break;
    }
  };

  const float dragged = offset.value();
  auto layer = [&] {
    // The scrim covers the window; the sheet sits at the bottom, centred, below the top room.
    MeasurePolicy place = [topRoom, maxWidth](const MeasureContext&, std::span<LayoutNode* const> kids,
                                              const Constraints& k) {
      const float w = k.maxWidth, h = k.maxHeight;
      if (kids.size() > 0) {
        kids[0]->measure(Constraints::fixed(w, h));
        kids[0]->place({0, 0});
      }
      if (kids.size() > 1) {
        const Size s = kids[1]->measure({0, std::min(w, maxWidth), 0, std::max(0.0f, h - topRoom)});
        kids[1]->place({std::round((w - s.width) / 2), h - s.height});
      }
      return Size{w, h};
    };
    auto children = [&] {
      Box(Modifier()
              .fillMaxSize()
              .background(scrim)
              .clickable(dismiss, {.onClickLabel = std::string("Dismiss"), .indication = false})
              .testTag("sheet_scrim"));
      Column({.modifier = Modifier()
                              .fillMaxWidth()
                              .absoluteOffset(Dp(0), Dp(d.toDp(dragged)))
                              .clip(shape)
                              .background(container, shape)
                              .pointerInput(onDrag)
                              .then(p.modifier),
              .horizontalAlignment = HorizontalAlignment::CenterHorizontally()},
             [&] {
               if (p.dragHandle) {
                 Box(Modifier()
                         .padding(Dp(0), Dp(22))
                         .size(Dp(32), Dp(4))
                         .background(cs.onSurfaceVariant.copy(0.4f), CircleShape())
                         .semantics([](SemanticsConfiguration& s) { contentDescription(s, "Drag handle"); }));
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
  ModalLayer(layer);
  c.endGroup();
}

}  // namespace talvora::ui
