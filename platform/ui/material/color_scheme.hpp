#pragma once

#include "platform/ui/runtime/color.hpp"

namespace talvora::ui {

// The 48 colour roles of the material colour scheme. The baselines are the material
// guidelines' light and dark schemes; a theme starts from one and sets the roles it wants.
struct ColorScheme {
  Color primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
  Color secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  Color tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  Color background, onBackground;
  Color surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceTint;
  Color inverseSurface, inverseOnSurface;
  Color error, onError, errorContainer, onErrorContainer;
  Color outline, outlineVariant, scrim;
  Color surfaceBright, surfaceDim, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest, surfaceContainerLow,
      surfaceContainerLowest;
  Color primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
  Color secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
  Color tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;

  static ColorScheme baselineLight();
  static ColorScheme baselineDark();
  bool operator==(const ColorScheme&) const = default;
};

// The "on" colour that goes with a container colour of the scheme; fallback otherwise.
Color contentColorFor(const ColorScheme& scheme, Color container, Color fallback);

}  // namespace talvora::ui
