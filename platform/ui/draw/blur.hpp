#pragma once

#include "platform/ui/layout/geometry.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace talvora::ui {

// Largest blur radius in device pixels; beyond it the picture is a flat wash anyway, and
// the cost stays bounded whatever the scene asks for.
inline constexpr float kMaxBlurRadiusPx = 150;
// A blur works at 1/n of the resolution (n up to kMaxBlurDownsample) once its radius spans n
// times this many device pixels.
inline constexpr float kBlurDownsampleRadiusPx = 4;
inline constexpr int kMaxBlurDownsample = 4;

// The device pixels a blur covers: deviceClip rounded out to whole pixels.
struct BlurBox {
  int x = 0, y = 0, width = 0, height = 0;
  explicit BlurBox(const Rect& deviceClip);
  bool valid() const noexcept { return width > 0 && height > 0 && width <= 16384 && height <= 16384; }
};

// A popped group blurred with radius (device pixels) over the box, in two steps so the
// blurred picture can be kept and painted again: the group blurred at its working
// resolution (the caller owns it; null for an invalid box), and that picture painted over
// the box. Wide radii are worked out at a lower resolution (see kBlurDownsampleRadiusPx).
cairo_surface_t* blurGroup(cairo_surface_t* group, const BlurBox& box, float radius);
void paintBlurred(cairo_t* cr, cairo_surface_t* blurred, const BlurBox& box);

// In-place box blur approximating a Gaussian on premultiplied ARGB32 pixels.
void boxBlurArgb32(unsigned char* data, int width, int height, int stride, float radius);

}  // namespace talvora::ui
