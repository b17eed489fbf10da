/*
 * Builds the baseline type scale in two passes: the plain roles are written out as numbers, then
 * each emphasized role is copied from its plain role with only the weight changed. The plain roles
 * therefore have to be assigned first, and a change to a plain size or spacing reaches its
 * emphasized twin by itself.
 */
#include "platform/ui/material/typography.hpp"

namespace talvora::ui {

namespace {
// Size, letter spacing and line height are all in sp; fields not set here keep TextStyle's
// defaults.
TextStyle style(float size, int weight, float letterSpacing, float lineHeight) {
  TextStyle s;
  s.fontFamily = FontFamily::Default();
  s.fontSize = Sp(size);
  s.fontWeight = FontWeight{weight};
  s.letterSpacing = Sp(letterSpacing);
  s.lineHeight = Sp(lineHeight);
  return s;
}
// Takes the style by value, so the plain role stays as it was.
TextStyle emphasized(TextStyle s, int weight) {
  s.fontWeight = FontWeight{weight};
  return s;
}
}  // namespace

Typography Typography::baseline() {
  Typography t;
  t.displayLarge = style(57, 400, -0.25f, 64);
  t.displayMedium = style(45, 400, 0, 52);
  t.displaySmall = style(36, 400, 0, 44);
  t.headlineLarge = style(32, 400, 0, 40);
  t.headlineMedium = style(28, 400, 0, 36);
  t.headlineSmall = style(24, 400, 0, 32);
  t.titleLarge = style(22, 400, 0, 28);
  t.titleMedium = style(16, 500, 0.15f, 24);
  t.titleSmall = style(14, 500, 0.1f, 20);
  t.bodyLarge = style(16, 400, 0.5f, 24);
  t.bodyMedium = style(14, 400, 0.25f, 20);
  t.bodySmall = style(12, 400, 0.4f, 16);
  t.labelLarge = style(14, 500, 0.1f, 20);
  t.labelMedium = style(12, 500, 0.5f, 16);
  t.labelSmall = style(11, 500, 0.5f, 16);
  t.displayLargeEmphasized = emphasized(t.displayLarge, 500);
  t.displayMediumEmphasized = emphasized(t.displayMedium, 500);
  t.displaySmallEmphasized = emphasized(t.displaySmall, 500);
  t.headlineLargeEmphasized = emphasized(t.headlineLarge, 500);
  t.headlineMediumEmphasized = emphasized(t.headlineMedium, 500);
  t.headlineSmallEmphasized = emphasized(t.headlineSmall, 500);
  t.titleLargeEmphasized = emphasized(t.titleLarge, 500);
  // Roles that already weigh 500 go to 700, as 500 would leave them equal to the plain role.
  t.titleMediumEmphasized = emphasized(t.titleMedium, 700);
  t.titleSmallEmphasized = emphasized(t.titleSmall, 700);
  t.bodyLargeEmphasized = emphasized(t.bodyLarge, 500);
  t.bodyMediumEmphasized = emphasized(t.bodyMedium, 500);
  t.bodySmallEmphasized = emphasized(t.bodySmall, 500);
  t.labelLargeEmphasized = emphasized(t.labelLarge, 700);
  t.labelMediumEmphasized = emphasized(t.labelMedium, 700);
  t.labelSmallEmphasized = emphasized(t.labelSmall, 700);
  return t;
}

}  // namespace talvora::ui
