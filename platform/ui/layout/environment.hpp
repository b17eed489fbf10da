#pragma once

#include "platform/ui/layout/window_insets.hpp"

namespace talvora::ui {

// The platform's dark-appearance setting, as the host reports it.
inline const CompositionLocal<bool> LocalSystemDarkTheme{false};
inline bool isSystemInDarkTheme() { return LocalSystemDarkTheme.current(); }

// What the host tells the composition about its window.
struct Environment {
  Density density;
  LayoutDirection layoutDirection = LayoutDirection::Ltr;
  WindowInsets insets;
  bool darkTheme = false;
  // The user asked for less motion: animations jump to their end (LocalReduceMotion).
  bool reduceMotion = false;
  bool operator==(const Environment&) const = default;
};

}  // namespace talvora::ui
