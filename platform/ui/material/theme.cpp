/*
 * Passes the scheme, type scale and shapes to content in one provider call, with defaults drawn
 * from the same arguments: the indication colour follows onSurface and the focus indicator follows
 * secondary.
 */
#include "platform/ui/material/theme.hpp"

#include "platform/ui/input/clickable.hpp"

namespace talvora::ui {

void MaterialTheme(const ColorScheme& colorScheme, const Typography& typography, const Shapes& shapes, Content content,
                   std::source_location loc) {
  CompositionLocalProvider(
      {LocalColorScheme.provides(colorScheme), LocalTypography.provides(typography), LocalShapes.provides(shapes),
       LocalContentColor.provides(colorScheme.onSurface), LocalIndicationColor.provides(colorScheme.onSurface),
       LocalFocusIndicatorColor.provides(colorScheme.secondary), LocalTextStyle.provides(typography.bodyLarge)},
      content, loc);
}

}  // namespace talvora::ui
