#pragma once
// Glyph runs painted onto image surfaces without Cairo's glyph compositor. Cairo composites
// every glyph run of the process under one lock, so raster threads drawing the bands of a
// frame took turns at text. Here each glyph's mask is Cairo's own, taken once per font and
// glyph, and composed with the same pixman operations Cairo uses, so the bytes are the same.

#include <cairo.h>

#include <cstdint>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/color.hpp"

namespace talvora::ui {

// What the caller knows of a clip Cairo cannot give as whole pixels: the region it lies
// within (device pixels) and the pixels it leaves whole. Glyphs wholly inside those are
// painted as Cairo paints them, whatever the clip's edges.
struct KnownClip {
  const DamageRegion* region = nullptr;
  Rect whole{-kInfinity, -kInfinity, kInfinity, kInfinity};
};

// Paints the glyphs (positions in cr's user space) in cr's current font and the solid
// colour over cr's target, as cairo_show_glyphs with that colour as source would. False,
// with nothing painted, where it cannot be sure of the same bytes (another operator, a
// group, a clip neither whole pixels nor known to leave the glyphs whole, a surface other
// than an ARGB or RGB image, a colour or subpixel glyph...): the caller then shows the
// glyphs with Cairo.
bool paintGlyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int count, Color color, const KnownClip& known = {});

namespace detail {
// Off: paintGlyphs always declines (for tests that hold it against Cairo's own drawing).
void setGlyphPainting(bool on) noexcept;
// How many glyph runs it has painted.
std::uint64_t glyphRunsPainted() noexcept;
}  // namespace detail

}  // namespace talvora::ui
