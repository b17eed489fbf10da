/*
 * Edits on a text field's value: each takes one value and returns a new one, leaving its input as
 * it was. The text is stored as UTF-8 while offsets count UTF-16 units, so an edit converts the
 * text, works on it and converts it back. The edits start with normalized, which lets the later
 * steps index the text without checks of their own. Insertions and deletions end in replace, which
 * builds a fresh value; cursor moves change only the selection and drop the composition. Moves and
 * deletions by words take their stops from Pango's text analysis.
 */
#include "platform/ui/input/text_field_value.hpp"

#include <algorithm>
#include <vector>

#include <pango/pango.h>

#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::ui::editing {

namespace text = ::talvora::platform::text;

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Moves an offset off the middle of a surrogate pair (to the pair's start).
int snap(const std::u16string& u, int off) {
  // Clamping comes first so that the two lookups stay in range. In a text of one surrogate pair,
  // offset 1 goes to 0 while 0 and 2 stay.
  off = std::clamp(off, 0, static_cast<int>(u.size()));
  if (off > 0 && off < static_cast<int>(u.size()) && isLow(u[off]) && isHigh(u[off - 1])) --off;
  return off;
}

// Steps by one code point and needs off to be at most the text's size. For "a" and a pair (3
// units), 3 first goes to 2, the low half, then to 1. A lone surrogate counts as one step.
int stepBack(const std::u16string& u, int off) {
  if (off <= 0) return 0;
  --off;
  if (off > 0 && isLow(u[off]) && isHigh(u[off - 1])) --off;
  return off;
}

// The mirror of stepBack: in the same text, 1 first goes to 2, inside the pair, then to 3.
int stepForward(const std::u16string& u, int off) {
  const int n = static_cast<int>(u.size());
  if (off >= n) return n;
  ++off;
  if (off < n && isLow(u[off]) && isHigh(u[off - 1])) ++off;
  return off;
}

// Takes the bounds in either order. Replacing 1 to 3 in "hello" with "X" and cursor 1 gives "hXlo"
// with the caret at 2. The result starts from an empty value, so an old composition survives only
// if it is set again here.
TextFieldValue replace(const TextFieldValue& v, int from, int to, std::string_view insert, bool composing, int cursor) {
  std::u16string u = text::toUtf16(v.text);
  from = snap(u, from);
  to = snap(u, to);
  if (from > to) std::swap(from, to);
  const std::u16string ins = text::toUtf16(insert);
  u.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), ins);
  TextFieldValue r;
  r.text = text::fromUtf16(u);
  const int insLen = static_cast<int>(ins.size());
  // The cursor counts from the start of the inserted text and is held inside it; the second snap
  // is for a cursor that falls within an inserted pair.
  const int caret = snap(u, from + std::clamp(cursor, 0, insLen));
  r.selection = {caret, caret};
  // Composing with empty text leaves no composition, so a collapsed one is never stored.
  if (composing && insLen > 0) r.composition = TextRange{from, from + insLen};
  return r;
}

// Word starts and ends apart, for moving by words.
struct WordStops {
  std::vector<int> starts, ends;
};
// Pango reports by character, the callers count UTF-16 units: charOffsets maps one to the other.
// With one pair between "a" and "b" it holds 0, 1, 3, 4.
WordStops wordStops(std::string_view s) {
  WordStops w;
  std::vector<int> charOffsets;
  std::string valid;
  int units = 0;
  for (std::size_t b = 0; b < s.size();) {
    const auto d = text::decodeUtf8At(s, b);
    if (d.bytes == 0) break;
    charOffsets.push_back(units);
    units += d.cp >= 0x10000 ? 2 : 1;
    // NUL is swapped one for one, so character indexes in valid still match charOffsets.
    text::appendUtf8(valid, d.cp == 0 ? text::kReplacementCharacter : d.cp);
    b += d.bytes;
  }
  // One entry past the last character, because a word can end at the text's end.
  charOffsets.push_back(units);
  std::vector<PangoLogAttr> attrs(charOffsets.size());
  // For empty text the zeroed attributes stand, which gives no stops.
  if (!valid.empty()) {
    pango_get_log_attrs(valid.data(), static_cast<int>(valid.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
  }
  for (std::size_t c = 0; c < attrs.size(); ++c) {
    if (attrs[c].is_word_start) w.starts.push_back(charOffsets[c]);
    if (attrs[c].is_word_end) w.ends.push_back(charOffsets[c]);
  }
  return w;
}

// The next word end after off (else the text's end), or the previous word start before it
// (else 0).
int wordStop(std::string_view s, int off, int direction) {
  // Both searches are strict, so a repeated move always gets on. In "foo bar" the ends are 3 and 7
  // and the starts 0 and 4: forward from 3 gives 7, backward from 4 gives 0.
  const WordStops w = wordStops(s);
  if (direction > 0) {
    auto it = std::upper_bound(w.ends.begin(), w.ends.end(), off);
    return it != w.ends.end() ? *it : static_cast<int>(text::utf16Length(s));
  }
  auto it = std::lower_bound(w.starts.begin(), w.starts.end(), off);
  return it != w.starts.begin() ? *std::prev(it) : 0;
}

// Offsets where words start or end, with the text's edges, ascending.
std::vector<int> wordEdges(std::string_view s) {
  const WordStops w = wordStops(s);
  // Starting with both edges keeps the list from being empty; for empty text the two zeros merge
  // into one.
  std::vector<int> edges{0, static_cast<int>(text::utf16Length(s))};
  edges.insert(edges.end(), w.starts.begin(), w.starts.end());
  edges.insert(edges.end(), w.ends.begin(), w.ends.end());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace

// The selection keeps its direction, the composition is put in order. A composition that is empty,
// or becomes so when its ends are snapped, is dropped.
TextFieldValue normalized(TextFieldValue v) {
  const std::u16string u = text::toUtf16(v.text);
  v.selection = {snap(u, v.selection.start), snap(u, v.selection.end)};
  if (v.composition) {
    TextRange c{snap(u, v.composition->min()), snap(u, v.composition->max())};
    v.composition = c.collapsed() ? std::nullopt : std::optional<TextRange>(c);
  }
  return v;
}

// While something is being composed the selection is ignored. Passing the full length as cursor
// puts the caret at the end of the new text.
TextFieldValue commitText(const TextFieldValue& in, std::string_view t) {
  const TextFieldValue v = normalized(in);
  const TextRange r = v.composition.value_or(v.selection);
  return replace(v, r.min(), r.max(), t, false, static_cast<int>(text::utf16Length(t)));
}

// Each call replaces what the previous one composed, since that range comes back as v.composition.
TextFieldValue setComposingText(const TextFieldValue& in, std::string_view t, int cursor) {
  const TextFieldValue v = normalized(in);
  const TextRange r = v.composition.value_or(v.selection);
  return replace(v, r.min(), r.max(), t, true, cursor);
}

// A selection goes as a whole, otherwise one code point does. At offset 0 the value comes back
// with its composition kept, while a real deletion ends it.
TextFieldValue deleteBackward(const TextFieldValue& in) {
  const TextFieldValue v = normalized(in);
  if (!v.selection.collapsed()) return replace(v, v.selection.min(), v.selection.max(), "", false, 0);
  const std::u16string u = text::toUtf16(v.text);
  const int at = v.selection.start;
  if (at == 0) return v;
  return replace(v, stepBack(u, at), at, "", false, 0);
}

// The caret stays where it is, as the removed range starts there.
TextFieldValue deleteForward(const TextFieldValue& in) {
  const TextFieldValue v = normalized(in);
  if (!v.selection.collapsed()) return replace(v, v.selection.min(), v.selection.max(), "", false, 0);
  const std::u16string u = text::toUtf16(v.text);
  const int at = v.selection.start;
  if (at >= static_cast<int>(u.size())) return v;
  return replace(v, at, stepForward(u, at), "", false, 0);
}

// Without extend, a selection collapses to its edge and goes no further: from 2 to 5, left gives 2
// and right gives 5. With extend, start is the fixed anchor and end moves.
TextFieldValue moveCursor(const TextFieldValue& in, int direction, bool extend) {
  TextFieldValue v = normalized(in);
  const std::u16string u = text::toUtf16(v.text);
  v.composition.reset();
  if (!extend && !v.selection.collapsed()) {
    const int edge = direction < 0 ? v.selection.min() : v.selection.max();
    v.selection = {edge, edge};
    return v;
  }
  const int moved = direction < 0 ? stepBack(u, v.selection.end) : stepForward(u, v.selection.end);
  v.selection = {extend ? v.selection.start : moved, moved};
  return v;
}

TextFieldValue moveToEdge(const TextFieldValue& in, bool toEnd, bool extend) {
  TextFieldValue v = normalized(in);
  v.composition.reset();
  const int edge = toEnd ? static_cast<int>(text::utf16Length(v.text)) : 0;
  v.selection = {extend ? v.selection.start : edge, edge};
  return v;
}

TextFieldValue selectAll(const TextFieldValue& in) {
  TextFieldValue v = normalized(in);
  v.composition.reset();
  v.selection = {0, static_cast<int>(text::utf16Length(v.text))};
  return v;
}

}  // namespace talvora::ui::editing

namespace talvora::ui::editing {

// The offset may come from anywhere, so it is snapped like the value's own.
TextFieldValue moveTo(const TextFieldValue& in, int offset, bool extend) {
  TextFieldValue v = normalized(in);
  v.composition.reset();
  const int at = snap(text::toUtf16(v.text), offset);
  v.selection = {extend ? v.selection.start : at, at};
  return v;
}

// Starts from the selection's moving end and, unlike moveCursor, does not stop at the selection's
// edge first.
TextFieldValue moveWord(const TextFieldValue& in, int direction, bool extend) {
  const TextFieldValue v = normalized(in);
  return moveTo(v, wordStop(v.text, v.selection.end, direction), extend);
}

// In "foo bar" with the caret at 7, backward finds the stop 4 and leaves "foo " with the caret
// there. At the text's edge the stop equals the caret and nothing changes.
TextFieldValue deleteWord(const TextFieldValue& in, int direction) {
  const TextFieldValue v = normalized(in);
  if (!v.selection.collapsed()) return replace(v, v.selection.min(), v.selection.max(), "", false, 0);
  const int at = v.selection.end;
  const int to = wordStop(v.text, at, direction);
  if (to == at) return v;
  return replace(v, std::min(at, to), std::max(at, to), "", false, 0);
}

// For "foo bar" the edges are 0, 3, 4, 7: offset 1 gives 0 to 3, offset 3 the space from 3 to 4,
// and offset 7 the last word, 4 to 7.
TextRange wordAt(std::string_view s, int offset) {
  const std::vector<int> edges = wordEdges(s);
  const int n = edges.back();
  const int at = std::clamp(offset, 0, n);
  // Empty text has a single edge, so there is no segment for the iterators below to step to.
  if (n == 0) return {0, 0};
  // The segment that starts at or before the offset; at the very end, the last one.
  auto it = std::upper_bound(edges.begin(), edges.end(), at);
  if (it == edges.end()) --it;
  if (it == edges.begin()) ++it;
  return {*std::prev(it), *it};
}

}  // namespace talvora::ui::editing
