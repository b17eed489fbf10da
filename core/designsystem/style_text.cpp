/*
 * Turns text styles and colours into hashes and readable text for the token records. Both
 * hashTextStyle and textStyleText walk the optional attributes in the same order, from colour to
 * text direction. The hash gives an unset attribute a place of its own, while the text leaves it
 * out.
 */
#include "core/designsystem/style_text.hpp"

#include <cstdio>
#include <functional>
#include <sstream>

namespace talvora::core::designsystem::tokens::detail {

namespace {

std::size_t hashFloat(float v) noexcept { return std::hash<float>{}(v); }

// An unset attribute yields 0 and a set one its hash plus 1, so a set value whose hash is 0 yields
// 1 and stays distinct from unset.
template <class T, class H>
std::size_t hashOptional(const std::optional<T>& v, H h) noexcept {
  return v ? h(*v) + 1 : 0;
}

// A generic family is hashed by its enumerator alone. A listed family starts from 17 and folds in
// path, weight and style of each font, so the order of the fonts counts.
std::size_t hashFamily(const ui::FontFamily& f) noexcept {
  if (f.isGeneric()) return static_cast<std::size_t>(f.generic());
  std::size_t h = 17;
  for (const ui::Font& font : f.fonts()) {
    h = fold(h, std::hash<std::string>{}(font.path));
    h = fold(h, static_cast<std::size_t>(font.weight.weight));
    h = fold(h, static_cast<std::size_t>(font.style));
  }
  return h;
}

std::string spText(ui::Sp sp) {
  // Default stream formatting drops trailing zeros: 18 gives "18.sp" and 1.2f gives "1.2.sp".
  std::ostringstream os;
  os << sp.value << ".sp";
  return os.str();
}

std::string familyText(const ui::FontFamily& f) {
  if (f.isGeneric()) {
    switch (f.generic()) {
      case ui::FontFamily::Generic::Default: return "Default";
      case ui::FontFamily::Generic::SansSerif: return "SansSerif";
      case ui::FontFamily::Generic::Serif: return "Serif";
      case ui::FontFamily::Generic::Monospace: return "Monospace";
    }
  }
  // A listed family reads as "FontFamily(a.ttf@400, b.ttf@700)", path and weight for each font.
  std::string out = "FontFamily(";
  bool first = true;
  for (const ui::Font& font : f.fonts()) {
    if (!first) out += ", ";
    first = false;
    out += font.path + "@" + std::to_string(font.weight.weight);
  }
  return out + ")";
}

}  // namespace

std::size_t hashColor(ui::Color c) noexcept { return std::hash<std::uint32_t>{}(c.argb); }

std::size_t hashTextStyle(const ui::TextStyle& s) noexcept {
  // The first attribute seeds the total and the rest are folded in at fixed positions, so the same
  // number as letter spacing or as line height contributes differently.
  std::size_t h = hashOptional(s.color, hashColor);
  h = fold(h, hashOptional(s.fontSize, [](ui::Sp v) { return hashFloat(v.value); }));
  h = fold(h, hashOptional(s.fontWeight, [](ui::FontWeight w) { return static_cast<std::size_t>(w.weight); }));
  h = fold(h, hashOptional(s.fontStyle, [](ui::FontStyle v) { return static_cast<std::size_t>(v); }));
  h = fold(h, hashOptional(s.fontFamily, hashFamily));
  h = fold(h, hashOptional(s.letterSpacing, [](ui::Sp v) { return hashFloat(v.value); }));
  h = fold(h, hashOptional(s.lineHeight, [](ui::Sp v) { return hashFloat(v.value); }));
  h = fold(h, hashOptional(s.textAlign, [](ui::TextAlign v) { return static_cast<std::size_t>(v); }));
  h = fold(h, hashOptional(s.textDirection, [](ui::TextDirection v) { return static_cast<std::size_t>(v); }));
  return h;
}

std::string colorText(ui::Color c) {
  // Room for '#', eight hex digits and the terminating null; a longer format would be cut off by
  // snprintf.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%08X", static_cast<unsigned>(c.argb));
  return buf;
}

std::string textStyleText(const ui::TextStyle& s) {
  std::string out = "TextStyle(";
  bool first = true;
  auto field = [&](const char* name, const std::string& value) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += value;
  };
  if (s.color) field("color", colorText(*s.color));
  if (s.fontSize) field("fontSize", spText(*s.fontSize));
  if (s.fontWeight) field("fontWeight", std::to_string(s.fontWeight->weight));
  if (s.fontStyle) field("fontStyle", *s.fontStyle == ui::FontStyle::Italic ? "Italic" : "Normal");
  if (s.fontFamily) field("fontFamily", familyText(*s.fontFamily));
  if (s.letterSpacing) field("letterSpacing", spText(*s.letterSpacing));
  if (s.lineHeight) field("lineHeight", spText(*s.lineHeight));
  // Alignment and direction appear as enumerator numbers, so reordering those enums changes this
  // text.
  if (s.textAlign) field("textAlign", std::to_string(static_cast<int>(*s.textAlign)));
  if (s.textDirection) field("textDirection", std::to_string(static_cast<int>(*s.textDirection)));
  return out + ")";
}

}  // namespace talvora::core::designsystem::tokens::detail
