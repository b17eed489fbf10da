#pragma once

#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::ui {

// Colour of the pressed state layer of clickable elements; components set it to their
// content colour.
inline const CompositionLocal<Color> LocalIndicationColor{Color::black()};

// Opacity of the pressed state layer.
inline constexpr float kPressedStateLayerAlpha = 0.10f;

}  // namespace talvora::ui
