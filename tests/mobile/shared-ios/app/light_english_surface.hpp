#pragma once

// A screen as the window tests show it: the light scheme, English, on a full-size surface.

#include <utility>

#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios::testing {

template <class Screen>
void LightEnglishSurface(Screen&& screen) {
  TalvoraTheme(false, [&] {
    ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
      ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] { std::forward<Screen>(screen)(); });
    });
  });
}

}  // namespace talvora::shared::ios::testing
