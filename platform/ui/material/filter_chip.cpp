/*
 * Draws a selectable chip as a clickable Surface around a Row. The selected and enabled flags
 * choose the colours, border and padding; the chip stores no selection itself, so the caller must
 * pass the new value after onClick.
 */
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"

namespace talvora::ui {

void FilterChip(bool selected, std::function<void()> onClick, const std::string& label, FilterChipParams p,
                std::source_location loc) {
  const ColorScheme& cs = theme::colorScheme();
  const bool enabled = p.enabled;
  const Color disabledContent = cs.onSurface.copy(0.38f);
  const Color content = !enabled ? disabledContent : selected ? cs.onSecondaryContainer : cs.onSurfaceVariant;
  SurfaceParams s;
  // The function is named in full because the bool parameter selected hides it.
  s.modifier = p.modifier.semantics([&](SemanticsConfiguration& c) { ::talvora::ui::selected(c, selected); })
                   .heightIn(Dp(32), kUnspecifiedDp);
  s.shape = theme::shapes().small;
  s.color = selected ? (enabled ? cs.secondaryContainer : cs.onSurface.copy(0.12f)) : Color::transparent();
  s.contentColor = content;
  if (!selected) s.border = BorderStroke{Dp(1), enabled ? cs.outlineVariant : cs.onSurface.copy(0.12f)};
  auto body = [&] {
    // Selected, the padding is 8 dp before the check and 8 + 8 = 16 dp after the label;
    // unselected, it is 16 dp on both sides.
    Row({.modifier = Modifier()
                         .heightIn(Dp(32), kUnspecifiedDp)
                         .padding(Dp(selected ? 8 : 16), Dp(0))
                         .padding({Dp(0), Dp(0), Dp(selected ? 8 : 0), Dp(0)}),
         .horizontalArrangement = Arrangement::spacedBy(Dp(8)),
         .verticalAlignment = VerticalAlignment::CenterVertically()},
        [&] {
          if (selected) {
            auto check = [content](DrawScope& d) {
              // The tick is laid out on an 18-unit grid scaled to the box: at 36 px wide u is 2,
              // so the first line runs from (7, 19) to (14, 26) with a 4 px stroke.
              const float u = d.size().width / 18;
              const Stroke stroke{2 * u, Stroke::Cap::Round};
              d.canvas().drawLine({3.5f * u, 9.5f * u}, {7 * u, 13 * u}, content, stroke);
              d.canvas().drawLine({7 * u, 13 * u}, {14.5f * u, 5.5f * u}, content, stroke);
            };
            Box(Modifier().size(Dp(18)).drawBehind(check));
          }
          Text(label, {.style = theme::typography().labelLarge});
        });
  };
  Surface(std::move(onClick), ClickableSurfaceParams{s, enabled, Role::Checkbox}, body, loc);
}

}  // namespace talvora::ui
