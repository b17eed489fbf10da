#pragma once
// Pictures composed onto the surface without going through Cairo, where that gives the same
// pixels faster: Cairo's compositor blends four pixels at a step, this one eight.

#include "platform/ui/layout/geometry.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace talvora::ui {

// Paints picture (a premultiplied ARGB image surface) with its top-left corner at device
// pixel (x, y) over what cr's target holds, within box (device pixels, on the pixel grid)
// and the clip in force: what cairo_paint with the over operator paints there, byte for
// byte. False, and nothing painted, where it cannot (no fast path on this processor, a
// group or another operator in use, a clip that is not whole pixels, another format); the
// caller then paints it with Cairo.
bool paintOver(cairo_t* cr, cairo_surface_t* picture, int x, int y, const Rect& box);

}  // namespace talvora::ui
