#include "mobile/shared-ios/theme/talvora_typography.hpp"

namespace talvora::shared::ios {

namespace {
ui::TextStyle style(const ui::FontFamily& family, float size, int weight, float letterSpacing, float lineHeight) {
  ui::TextStyle s;
  s.fontFamily = family;
  s.fontSize = ui::Sp(size);
  s.fontWeight = ui::FontWeight{weight};
  s.letterSpacing = ui::Sp(letterSpacing);
  s.lineHeight = ui::Sp(lineHeight);
  return s;
}
}  // namespace

ui::Typography talvoraTypography(const TalvoraFaces& faces) {
  const ui::FontFamily& display = faces[TalvoraTypeFace::Display];
  const ui::FontFamily& headline = faces[TalvoraTypeFace::Headline];
  const ui::FontFamily& uiLarge = faces[TalvoraTypeFace::UiLarge];
  const ui::FontFamily& body = faces[TalvoraTypeFace::Ui];
  ui::Typography t;
  t.displayLarge = style(display, 57, 600, 0, 66);
  t.displayMedium = style(display, 45, 600, 0.15f, 54);
  t.displaySmall = style(display, 36, 600, 0.2f, 44);
  t.headlineLarge = style(headline, 32, 600, 0.2f, 40);
  t.headlineMedium = style(headline, 28, 600, 0.2f, 36);
  t.headlineSmall = style(headline, 24, 600, 0.25f, 32);
  t.titleLarge = style(uiLarge, 22, 500, 0, 28);
  t.titleMedium = style(body, 16, 500, 0.15f, 24);
  t.titleSmall = style(body, 14, 500, 0.1f, 20);
  t.bodyLarge = style(body, 16, 400, 0.15f, 24);
  t.bodyMedium = style(body, 14, 400, 0.25f, 20);
  t.bodySmall = style(body, 12, 400, 0.4f, 16);
  t.labelLarge = style(body, 14, 500, 0.1f, 20);
  t.labelMedium = style(body, 12, 500, 0.5f, 16);
  t.labelSmall = style(body, 11, 500, 0.5f, 16);

  t.displayLargeEmphasized = t.displayLarge;
  t.displayMediumEmphasized = t.displayMedium;
  t.displaySmallEmphasized = t.displaySmall;
  t.headlineLargeEmphasized = t.headlineLarge;
  t.headlineMediumEmphasized = t.headlineMedium;
  t.headlineSmallEmphasized = t.headlineSmall;
  t.titleLargeEmphasized = t.titleLarge;
  t.titleMediumEmphasized = t.titleMedium;
  t.titleSmallEmphasized = t.titleSmall;
  t.bodyLargeEmphasized = t.bodyLarge;
  t.bodyMediumEmphasized = t.bodyMedium;
  t.bodySmallEmphasized = t.bodySmall;
  t.labelLargeEmphasized = t.labelLarge;
  t.labelMediumEmphasized = t.labelMedium;
  t.labelSmallEmphasized = t.labelSmall;
  return t;
}

}  // namespace talvora::shared::ios
