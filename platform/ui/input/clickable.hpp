#pragma once

#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::ui {

// Colour of the pressed state layer of clickable elements; components set it to their
// content colour.
inline const CompositionLocal<Color> LocalIndicationColor{Color::black()};

// Colour of the ring around the element that has keyboard focus; the theme sets it.
inline const CompositionLocal<Color> LocalFocusIndicatorColor{Color::black()};

// Opacities of the state layers.
inline constexpr float kHoveredStateLayerAlpha = 0.08f;
inline constexpr float kFocusedStateLayerAlpha = 0.10f;
inline constexpr float kPressedStateLayerAlpha = 0.10f;
// Thickness of the focus ring, drawn inside the element's shape, and of the band in the
// element's content colour inside it.
inline constexpr Dp kFocusIndicatorThickness{2};
inline constexpr Dp kFocusIndicatorInnerThickness{2};

class DrawScope;
struct Shape;
// The state layer of an interactive element (pressed over focused over hovered: the
// strongest shows), and the focus ring while it has keyboard focus.
void drawStateLayer(DrawScope& scope, const Rect& box, const Shape& shape, Color content, bool hovered, bool focused,
                    bool pressed, Color focusRing);

}  // namespace talvora::ui
