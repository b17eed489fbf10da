#!/usr/bin/env python3
"""Joins subsets of one variable font (cut by Unicode range from the same master) into one file.

The first subset is the base: its tables stay as they are. Every glyph that only a later
subset has is added with its outline, its variation deltas and its metrics, and that
subset's characters are mapped to it. The per-glyph advance-variation table of the base
cannot cover the new glyphs, so it is dropped: advances then vary through the outline
deltas' phantom points, which every glyph carries. Kerning and substitutions of the added
glyphs stay those of the base (none for them).

usage: join_font_subsets.py <out.ttf> <base.ttf> <more.ttf>...
"""

import sys

from fontTools.ttLib import TTFont


def glyph_closure(font, name, seen):
    """The glyph and the components it is built from."""
    if name in seen:
        return
    seen.add(name)
    glyph = font["glyf"][name]
    if glyph.isComposite():
        for component in glyph.components:
            glyph_closure(font, component.glyphName, seen)


def join(out_path, base_path, more_paths):
    # The base's timestamp is kept, so the same subsets give the same bytes.
    base = TTFont(base_path, recalcTimestamp=False)
    order = list(base.getGlyphOrder())
    have = set(order)
    axes = [a.axisTag for a in base["fvar"].axes]
    cmaps = [t for t in base["cmap"].tables if t.isUnicode()]
    for path in more_paths:
        more = TTFont(path)
        if [a.axisTag for a in more["fvar"].axes] != axes:
            raise SystemExit(f"{path}: other axes than the base")
        wanted = set()
        for cp, name in more.getBestCmap().items():
            glyph_closure(more, name, wanted)
        for name in sorted(wanted - have, key=more.getGlyphID):
            base["glyf"].glyphs[name] = more["glyf"][name]
            base["hmtx"].metrics[name] = more["hmtx"][name]
            if name in more["gvar"].variations:
                base["gvar"].variations[name] = more["gvar"].variations[name]
            order.append(name)
            have.add(name)
        for cp, name in more.getBestCmap().items():
            for table in cmaps:
                if cp > 0xFFFF and table.format == 4:
                    continue
                table.cmap.setdefault(cp, name)
    base.setGlyphOrder(order)
    base["glyf"].glyphOrder = order
    base["maxp"].numGlyphs = len(order)
    if "HVAR" in base:
        del base["HVAR"]
    base.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    join(sys.argv[1], sys.argv[2], sys.argv[3:])
