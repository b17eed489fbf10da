/*
 * Picks font entries from a family, compares families and layers one text style over another, with
 * unset fields falling through.
 */
#include "platform/ui/text/font.hpp"

#include <cstdlib>
#include <limits>

#include "platform/ui/text/text_style.hpp"

namespace talvora::ui {

Font variableFont(std::string path, FontWeight weight, FontStyle style) {
  return Font{std::move(path),
              weight,
              style,
              {{"wght", static_cast<float>(weight.weight)}, {"ital", style == FontStyle::Italic ? 1.0f : 0.0f}}};
}

const std::vector<Font>& FontFamily::fonts() const {
  static const std::vector<Font> none;
  return fonts_ ? *fonts_ : none;
}

const Font* FontFamily::select(FontWeight weight, FontStyle style) const {
  const Font* best = nullptr;
  int bestScore = std::numeric_limits<int>::max();
  for (const Font& f : fonts()) {
    // For italic 600, an italic 400 scores 200 and beats an upright 600 at 10000. On a tie the
    // earlier entry stays: 600 between 500 and 700 takes whichever is listed first.
    const int score = std::abs(f.weight.weight - weight.weight) + (f.style == style ? 0 : 10000);
    if (score < bestScore) {
      best = &f;
      bestScore = score;
    }
  }
  // Null for a generic or empty family; otherwise it points into the family's shared list.
  return best;
}

bool FontFamily::operator==(const FontFamily& o) const {
  if (isGeneric() != o.isGeneric()) return false;
  if (isGeneric()) return generic_ == o.generic_;
  // Both pointers are set here, since generic families returned above; a shared list needs no
  // entry-by-entry comparison.
  return fonts_ == o.fonts_ || *fonts_ == *o.fonts_;
}

TextStyle TextStyle::merge(const TextStyle& o) const {
  TextStyle r = *this;
  if (o.color) r.color = o.color;
  if (o.fontSize) r.fontSize = o.fontSize;
  if (o.fontWeight) r.fontWeight = o.fontWeight;
  if (o.fontStyle) r.fontStyle = o.fontStyle;
  if (o.fontFamily) r.fontFamily = o.fontFamily;
  if (o.letterSpacing) r.letterSpacing = o.letterSpacing;
  if (o.lineHeight) r.lineHeight = o.lineHeight;
  if (o.textAlign) r.textAlign = o.textAlign;
  if (o.textDirection) r.textDirection = o.textDirection;
  return r;
}

}  // namespace talvora::ui
