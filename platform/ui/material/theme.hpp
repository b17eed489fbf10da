#pragma once

#include <source_location>

#include "platform/ui/material/color_scheme.hpp"
#include "platform/ui/material/typography.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

inline const StaticCompositionLocal<ColorScheme> LocalColorScheme{ColorScheme::baselineLight()};
inline const StaticCompositionLocal<Typography> LocalTypography{Typography::baseline()};
inline const StaticCompositionLocal<Shapes> LocalShapes{Shapes{}};
// Colour and style that text and icons take when they set none themselves.
inline const CompositionLocal<Color> LocalContentColor{Color::black()};
inline const CompositionLocal<TextStyle> LocalTextStyle{TextStyle{}};

// Provides the colour scheme, type scale and shapes to content; the text style becomes
// bodyLarge and the content colour onSurface.
void MaterialTheme(const ColorScheme& colorScheme, const Typography& typography, const Shapes& shapes, Content content,
                   std::source_location loc = std::source_location::current());

namespace theme {
inline const ColorScheme& colorScheme() { return LocalColorScheme.current(); }
inline const Typography& typography() { return LocalTypography.current(); }
inline const Shapes& shapes() { return LocalShapes.current(); }
}  // namespace theme

}  // namespace talvora::ui
