#pragma once

#include "platform/ui/draw/shape.hpp"
#include "platform/ui/text/text_style.hpp"

namespace talvora::ui {

// The fifteen roles of the material type scale and their emphasized variants.
struct Typography {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;

  TextStyle displayLargeEmphasized, displayMediumEmphasized, displaySmallEmphasized;
  TextStyle headlineLargeEmphasized, headlineMediumEmphasized, headlineSmallEmphasized;
  TextStyle titleLargeEmphasized, titleMediumEmphasized, titleSmallEmphasized;
  TextStyle bodyLargeEmphasized, bodyMediumEmphasized, bodySmallEmphasized;
  TextStyle labelLargeEmphasized, labelMediumEmphasized, labelSmallEmphasized;

  // The guidelines' type scale in the platform's default face.
  static Typography baseline();
  bool operator==(const Typography&) const = default;
};

// The corner shapes of the material theme, small to large.
struct Shapes {
  Shape extraSmall = RoundedCornerShape(Dp(4));
  Shape small = RoundedCornerShape(Dp(8));
  Shape medium = RoundedCornerShape(Dp(12));
  Shape large = RoundedCornerShape(Dp(16));
  Shape largeIncreased = RoundedCornerShape(Dp(20));
  Shape extraLarge = RoundedCornerShape(Dp(28));
  Shape extraLargeIncreased = RoundedCornerShape(Dp(32));
  Shape extraExtraLarge = RoundedCornerShape(Dp(48));
  bool operator==(const Shapes&) const = default;
};

}  // namespace talvora::ui
