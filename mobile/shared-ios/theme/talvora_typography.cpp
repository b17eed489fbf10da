/*
 * Fills the material type scale from four of the seven faces, with the numbers for each role
 * written out here. The base roles are set first and the emphasized ones copied from them at the
 * end, so the order of the two blocks matters. The result holds no reference to the faces passed
 * in beyond what typeStyle puts into each style.
 */
#include "mobile/shared-ios/theme/talvora_typography.hpp"

#include "core/designsystem/type_style.hpp"

namespace talvora::shared::ios {

using core::designsystem::tokens::typeStyle;

ui::Typography talvoraTypography(const TalvoraFaces& faces) {
  const ui::FontFamily& display = faces[TalvoraTypeFace::Display];
  const ui::FontFamily& headline = faces[TalvoraTypeFace::Headline];
  const ui::FontFamily& uiLarge = faces[TalvoraTypeFace::UiLarge];
  const ui::FontFamily& body = faces[TalvoraTypeFace::Ui];
  ui::Typography t;
  // The second number is 400, 500 or 600 throughout, and resourceFamily creates an entry for each
  // of these weights.
  t.displayLarge = typeStyle(display, 57, 600, 0, 66);
  t.displayMedium = typeStyle(display, 45, 600, 0.15f, 54);
  t.displaySmall = typeStyle(display, 36, 600, 0.2f, 44);
  t.headlineLarge = typeStyle(headline, 32, 600, 0.2f, 40);
  t.headlineMedium = typeStyle(headline, 28, 600, 0.2f, 36);
  t.headlineSmall = typeStyle(headline, 24, 600, 0.25f, 32);
  t.titleLarge = typeStyle(uiLarge, 22, 500, 0, 28);
  t.titleMedium = typeStyle(body, 16, 500, 0.15f, 24);
  t.titleSmall = typeStyle(body, 14, 500, 0.1f, 20);
  t.bodyLarge = typeStyle(body, 16, 400, 0.15f, 24);
  t.bodyMedium = typeStyle(body, 14, 400, 0.25f, 20);
  t.bodySmall = typeStyle(body, 12, 400, 0.4f, 16);
  t.labelLarge = typeStyle(body, 14, 500, 0.1f, 20);
  t.labelMedium = typeStyle(body, 12, 500, 0.5f, 16);
  t.labelSmall = typeStyle(body, 11, 500, 0.5f, 16);

  // These are copies of finished values: a base style changed below this point would leave its
  // emphasized twin with the old numbers.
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
