/*
 * Fills the light and dark baseline colour schemes and finds the content colour that belongs to a
 * container colour. Both baselines write their own roles and then call setFixed for the twelve
 * roles they share. The result is returned by value, so a theme can change its copy without
 * affecting later calls. contentColorFor compares colour values, not role names, so its answer
 * depends on the colours the given scheme holds at that moment.
 */
#include "platform/ui/material/color_scheme.hpp"

namespace talvora::ui {

namespace {
// The OR forces the alpha byte to FF: c(0x6750A4) is built from 0xFF6750A4.
constexpr Color c(std::uint32_t rgb) { return Color(0xFF000000u | rgb); }

void setFixed(ColorScheme& s) {
  // The fixed roles are the same in the light and the dark baseline.
  s.primaryFixed = c(0xEADDFF);
  s.primaryFixedDim = c(0xD0BCFF);
  s.onPrimaryFixed = c(0x21005D);
  s.onPrimaryFixedVariant = c(0x4F378B);
  s.secondaryFixed = c(0xE8DEF8);
  s.secondaryFixedDim = c(0xCCC2DC);
  s.onSecondaryFixed = c(0x1D192B);
  s.onSecondaryFixedVariant = c(0x4A4458);
  s.tertiaryFixed = c(0xFFD8E4);
  s.tertiaryFixedDim = c(0xEFB8C8);
  s.onTertiaryFixed = c(0x31111D);
  s.onTertiaryFixedVariant = c(0x633B48);
}
}  // namespace

ColorScheme ColorScheme::baselineLight() {
  ColorScheme s;
  s.primary = c(0x6750A4);
  s.onPrimary = c(0xFFFFFF);
  s.primaryContainer = c(0xEADDFF);
  s.onPrimaryContainer = c(0x4F378B);
  s.inversePrimary = c(0xD0BCFF);
  s.secondary = c(0x625B71);
  s.onSecondary = c(0xFFFFFF);
  s.secondaryContainer = c(0xE8DEF8);
  s.onSecondaryContainer = c(0x4A4458);
  s.tertiary = c(0x7D5260);
  s.onTertiary = c(0xFFFFFF);
  s.tertiaryContainer = c(0xFFD8E4);
  s.onTertiaryContainer = c(0x633B48);
  s.background = c(0xFEF7FF);
  s.onBackground = c(0x1D1B20);
  s.surface = c(0xFEF7FF);
  s.onSurface = c(0x1D1B20);
  s.surfaceVariant = c(0xE7E0EC);
  s.onSurfaceVariant = c(0x49454F);
  // Copies the value set above, so primary must be assigned first, and a theme that later changes
  // primary must set surfaceTint as well if the two are to match.
  s.surfaceTint = s.primary;
  s.inverseSurface = c(0x322F35);
  s.inverseOnSurface = c(0xF5EFF7);
  s.error = c(0xB3261E);
  s.onError = c(0xFFFFFF);
  s.errorContainer = c(0xF9DEDC);
  s.onErrorContainer = c(0x8C1D18);
  s.outline = c(0x79747E);
  s.outlineVariant = c(0xCAC4D0);
  s.scrim = c(0x000000);
  s.surfaceBright = c(0xFEF7FF);
  s.surfaceDim = c(0xDED8E1);
  s.surfaceContainer = c(0xF3EDF7);
  s.surfaceContainerHigh = c(0xECE6F0);
  s.surfaceContainerHighest = c(0xE6E0E9);
  s.surfaceContainerLow = c(0xF7F2FA);
  s.surfaceContainerLowest = c(0xFFFFFF);
  setFixed(s);
  return s;
}

// Several roles mirror the light baseline: primaryContainer and onPrimaryContainer swap their two
// colours, and each scheme's inversePrimary is the other's primary. A change to one baseline may
// therefore need its partner changed too.
ColorScheme ColorScheme::baselineDark() {
  ColorScheme s;
  s.primary = c(0xD0BCFF);
  s.onPrimary = c(0x381E72);
  s.primaryContainer = c(0x4F378B);
  s.onPrimaryContainer = c(0xEADDFF);
  s.inversePrimary = c(0x6750A4);
  s.secondary = c(0xCCC2DC);
  s.onSecondary = c(0x332D41);
  s.secondaryContainer = c(0x4A4458);
  s.onSecondaryContainer = c(0xE8DEF8);
  s.tertiary = c(0xEFB8C8);
  s.onTertiary = c(0x492532);
  s.tertiaryContainer = c(0x633B48);
  s.onTertiaryContainer = c(0xFFD8E4);
  s.background = c(0x141218);
  s.onBackground = c(0xE6E0E9);
  s.surface = c(0x141218);
  s.onSurface = c(0xE6E0E9);
  s.surfaceVariant = c(0x49454F);
  s.onSurfaceVariant = c(0xCAC4D0);
  s.surfaceTint = s.primary;
  s.inverseSurface = c(0xE6E0E9);
  s.inverseOnSurface = c(0x322F35);
  s.error = c(0xF2B8B5);
  s.onError = c(0x601410);
  s.errorContainer = c(0x8C1D18);
  s.onErrorContainer = c(0xF9DEDC);
  s.outline = c(0x938F99);
  s.outlineVariant = c(0x49454F);
  s.scrim = c(0x000000);
  s.surfaceBright = c(0x3B383E);
  s.surfaceDim = c(0x141218);
  s.surfaceContainer = c(0x211F26);
  s.surfaceContainerHigh = c(0x2B2930);
  s.surfaceContainerHighest = c(0x36343B);
  s.surfaceContainerLow = c(0x1D1B20);
  s.surfaceContainerLowest = c(0x0F0D13);
  setFixed(s);
  return s;
}

Color contentColorFor(const ColorScheme& s, Color container, Color fallback) {
  // Several roles can hold the same colour, and then the earliest row wins. In the light baseline
  // background, surface and surfaceBright are all 0xFEF7FF, so each of them finds the background
  // row and gets onBackground, which equals onSurface there.
  const std::pair<Color, Color> pairs[] = {
      {s.primary, s.onPrimary},
      {s.secondary, s.onSecondary},
      {s.tertiary, s.onTertiary},
      {s.background, s.onBackground},
      {s.error, s.onError},
      {s.primaryContainer, s.onPrimaryContainer},
      {s.secondaryContainer, s.onSecondaryContainer},
      {s.tertiaryContainer, s.onTertiaryContainer},
      {s.errorContainer, s.onErrorContainer},
      {s.inverseSurface, s.inverseOnSurface},
      {s.surface, s.onSurface},
      {s.surfaceVariant, s.onSurfaceVariant},
      {s.surfaceBright, s.onSurface},
      {s.surfaceContainer, s.onSurface},
      {s.surfaceContainerHigh, s.onSurface},
      {s.surfaceContainerHighest, s.onSurface},
      {s.surfaceContainerLow, s.onSurface},
      {s.surfaceContainerLowest, s.onSurface},
  };
  for (const auto& [bg, fg] : pairs)
    if (bg == container) return fg;
  // Reached when the container equals no row, as with the outline colour of either baseline.
  return fallback;
}

}  // namespace talvora::ui
