/*
 * Builds the filled, text and outlined buttons from one shared routine. Each public function that
 * takes params picks default colours, padding and border and hands them to buttonImpl, which lets
 * the caller's params override them, chooses the enabled or disabled colours and emits a clickable
 * Surface around a centred Row. The overloads without params forward with a default ButtonParams.
 * The caller's loc is passed through each step, so the Surface receives the call site rather than
 * a line in here.
 */
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/theme.hpp"

namespace talvora::ui {

namespace ButtonDefaults {

ButtonColors buttonColors() {
  const ColorScheme& cs = theme::colorScheme();
  // The disabled pair is onSurface at 12% for the container and 38% for the content, so it does
  // not depend on primary.
  return {cs.primary, cs.onPrimary, cs.onSurface.copy(0.12f), cs.onSurface.copy(0.38f)};
}

ButtonColors textButtonColors() {
  const ColorScheme& cs = theme::colorScheme();
  return {Color::transparent(), cs.primary, Color::transparent(), cs.onSurface.copy(0.38f)};
}

ButtonColors outlinedButtonColors() { return textButtonColors(); }

BorderStroke outlinedButtonBorder(bool enabled) {
  const ColorScheme& cs = theme::colorScheme();
  return {Dp(1), enabled ? cs.outline : cs.onSurface.copy(0.12f)};
}

}  // namespace ButtonDefaults

namespace {

void buttonImpl(std::function<void()> onClick, ButtonParams p, Content content, const ButtonColors& defaults,
                PaddingValues defaultPadding, std::optional<BorderStroke> defaultBorder, Loc loc) {
  // A caller's ButtonColors replaces the whole set, so its two disabled colours must be filled in
  // too.
  const ButtonColors colors = p.colors.value_or(defaults);
  SurfaceParams s;
  s.modifier = p.modifier;
  s.shape = p.shape.value_or(CircleShape());
  s.color = p.enabled ? colors.containerColor : colors.disabledContainerColor;
  s.contentColor = p.enabled ? colors.contentColor : colors.disabledContentColor;
  // A border from the caller is used as given in both states; only the outlined default changes
  // with enabled.
  s.border = p.border ? p.border : defaultBorder;
  const PaddingValues padding = p.contentPadding.value_or(defaultPadding);
  // Captures by reference, so body is valid only until buttonImpl returns.
  auto body = [&] {
    const TextStyle label = LocalTextStyle.current().merge(theme::typography().labelLarge);
    CompositionLocalProvider({LocalTextStyle.provides(label)}, [&] {
      Row({.modifier = Modifier()
                           .sizeIn(ButtonDefaults::MinWidth, ButtonDefaults::MinHeight, kUnspecifiedDp, kUnspecifiedDp)
                           .padding(padding),
           .horizontalArrangement = Arrangement::Center(),
           .verticalAlignment = VerticalAlignment::CenterVertically()},
          content);
    });
  };
  Surface(std::move(onClick), ClickableSurfaceParams{s, p.enabled, p.role}, body, loc);
}

}  // namespace

void Button(std::function<void()> onClick, ButtonParams p, Content content, Loc loc) {
  buttonImpl(std::move(onClick), std::move(p), content, ButtonDefaults::buttonColors(), ButtonDefaults::ContentPadding,
             std::nullopt, loc);
}
void Button(std::function<void()> onClick, Content content, Loc loc) {
  Button(std::move(onClick), ButtonParams{}, content, loc);
}

void TextButton(std::function<void()> onClick, ButtonParams p, Content content, Loc loc) {
  buttonImpl(std::move(onClick), std::move(p), content, ButtonDefaults::textButtonColors(),
             ButtonDefaults::TextButtonContentPadding, std::nullopt, loc);
}
void TextButton(std::function<void()> onClick, Content content, Loc loc) {
  TextButton(std::move(onClick), ButtonParams{}, content, loc);
}

void OutlinedButton(std::function<void()> onClick, ButtonParams p, Content content, Loc loc) {
  // Copied out first because the order in which arguments are evaluated is unspecified, and the
  // call below also moves p.
  const bool enabled = p.enabled;
  buttonImpl(std::move(onClick), std::move(p), content, ButtonDefaults::outlinedButtonColors(),
             ButtonDefaults::ContentPadding, ButtonDefaults::outlinedButtonBorder(enabled), loc);
}
void OutlinedButton(std::function<void()> onClick, Content content, Loc loc) {
  OutlinedButton(std::move(onClick), ButtonParams{}, content, loc);
}

}  // namespace talvora::ui
