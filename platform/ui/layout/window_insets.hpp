#pragma once

#include <algorithm>

#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::ui {

// The window's insets as the host reports them.
struct WindowInsets {
  Insets systemBars;
  Insets displayCutout;
  Insets ime;  // the on-screen keyboard

  // Everything content should stay clear of: bars, cut-outs and the keyboard.
  Insets safeDrawing() const {
    auto m = [](Dp a, Dp b, Dp c) { return Dp(std::max({a.value, b.value, c.value})); };
    return {m(systemBars.left, displayCutout.left, ime.left), m(systemBars.top, displayCutout.top, ime.top),
            m(systemBars.right, displayCutout.right, ime.right),
            m(systemBars.bottom, displayCutout.bottom, ime.bottom)};
  }
  bool operator==(const WindowInsets&) const = default;
};

inline const CompositionLocal<WindowInsets> LocalWindowInsets{WindowInsets{}};
inline const StaticCompositionLocal<Density> LocalDensity{Density{}};
inline const CompositionLocal<LayoutDirection> LocalLayoutDirection{LayoutDirection::Ltr};

}  // namespace talvora::ui
