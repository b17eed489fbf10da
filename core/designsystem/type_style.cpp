/*
 * Fills a fresh TextStyle with the five attributes of the type tables, wrapping sizes as sp and
 * moving the by-value family into the style.
 */
#include "core/designsystem/type_style.hpp"

#include <utility>

namespace talvora::core::designsystem::tokens {

ui::TextStyle typeStyle(ui::FontFamily family, float sizeSp, int weight, float letterSpacingSp, float lineHeightSp) {
  ui::TextStyle s;
  s.fontFamily = std::move(family);
  s.fontSize = ui::Sp(sizeSp);
  s.fontWeight = ui::FontWeight{weight};
  s.letterSpacing = ui::Sp(letterSpacingSp);
  s.lineHeight = ui::Sp(lineHeightSp);
  return s;
}

}  // namespace talvora::core::designsystem::tokens
