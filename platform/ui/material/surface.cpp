/*
 * Builds surfaces, cards and dividers out of boxes with a background. Both Surface overloads
 * resolve shape and colours first, then emit the content with the matching content colour provided
 * to it; the clickable one adds its click handling in between. Card fills in its own defaults and
 * hands over to one of the two.
 */
#include "platform/ui/input/clickable.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/theme.hpp"

namespace talvora::ui {

namespace {

struct ResolvedSurface {
  Modifier modifier;
  Color content;
};

ResolvedSurface resolve(const SurfaceParams& p) {
  const ColorScheme& cs = theme::colorScheme();
  const Color color = p.color.value_or(cs.surface);
  // Without an explicit colour, the content colour is chosen to suit the container, with the
  // surrounding content colour passed in as well.
  const Color content = p.contentColor.value_or(contentColorFor(cs, color, LocalContentColor.current()));
  const Shape shape = p.shape.value_or(RectangleShape());
  Modifier m = p.modifier;
  if (p.border) m = m.border(p.border->width, p.border->color, shape);
  // Border, background and clip share one shape so that their edges coincide. The clip comes last,
  // ahead of whatever is appended or nested later.
  m = m.background(color, shape).clip(shape);
  return {m, content};
}

void surfaceBody(const Modifier& m, Color content, Content body, Loc loc) {
  auto inner = [&] {
    // The indication colour is provided along with the content colour, so press feedback inside
    // the surface matches its text.
    CompositionLocalProvider({LocalContentColor.provides(content), LocalIndicationColor.provides(content)}, body);
  };
  Box(BoxParams{m, Alignment::TopStart(), true}, inner, loc);
}

}  // namespace

void Surface(SurfaceParams p, Content content, Loc loc) {
  ResolvedSurface r = resolve(p);
  surfaceBody(r.modifier, r.content, content, loc);
}

void Surface(std::function<void()> onClick, ClickableSurfaceParams p, Content content, Loc loc) {
  ResolvedSurface r = resolve(p.surface);
  ClickableOptions o;
  o.enabled = p.enabled;
  o.role = p.role;
  o.indicationColor = r.content;
  // Repeats the fallback used in resolve; the two must stay the same, or the indication would not
  // follow the clipped shape.
  o.indicationShape = p.surface.shape.value_or(RectangleShape());
  surfaceBody(r.modifier.clickable(std::move(onClick), o), r.content, content, loc);
}

void Card(CardParams p, Content content, Loc loc) {
  const ColorScheme& cs = theme::colorScheme();
  const CardColors colors = p.colors.value_or(CardColors{cs.surfaceContainerHighest, cs.onSurface});
  SurfaceParams s;
  s.modifier = p.modifier;
  s.shape = p.shape.value_or(theme::shapes().medium);
  s.color = colors.containerColor;
  // Disabling dims the content but leaves the container colour alone, and does so even for a card
  // without onClick.
  s.contentColor = p.enabled ? colors.contentColor : colors.contentColor.copy(0.38f);
  auto column = [&] { Column(content); };
  // Only a card with a handler becomes a clickable surface; a disabled one still takes this path
  // and passes enabled on.
  if (p.onClick) {
    Surface(std::move(p.onClick), ClickableSurfaceParams{s, p.enabled, std::nullopt}, column, loc);
  } else {
    Surface(s, column, loc);
  }
}

void HorizontalDivider(Modifier modifier, Dp thickness, std::optional<Color> color, Loc loc) {
  const Color c = color.value_or(theme::colorScheme().outlineVariant);
  Box(modifier.fillMaxWidth().height(thickness).background(c), {}, loc);
}

}  // namespace talvora::ui
