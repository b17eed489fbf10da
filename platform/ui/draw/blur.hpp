#pragma once

#include "platform/ui/layout/geometry.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_surface cairo_surface_t;

namespace talvora::ui {

// Largest blur radius in device pixels; beyond it the picture is a flat wash anyway, and
// the cost stays bounded whatever the scene asks for.
inline constexpr float kMaxBlurRadiusPx = 150;
// A blur works at 1/n of the resolution (n up to kMaxBlurDownsample) once its radius spans n
// times this many device pixels.
inline constexpr float kBlurDownsampleRadiusPx = 4;
inline constexpr int kMaxBlurDownsample = 4;

// Paints the popped group, blurred with radius (device pixels), clipped to deviceClip.
// Wide radii are worked out at a lower resolution (see kBlurDownsampleRadiusPx).
void blurGroupInto(cairo_t* cr, cairo_pattern_t* groupPattern, cairo_surface_t* group, const Rect& deviceClip,
                   float radius);

// In-place box blur approximating a Gaussian on premultiplied ARGB32 pixels.
void boxBlurArgb32(unsigned char* data, int width, int height, int stride, float radius);

}  // namespace talvora::ui
