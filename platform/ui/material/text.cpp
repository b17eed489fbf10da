/*
 * Resolves the style and colour of a piece of text from three layers, then hands it to BasicText
 * for display.
 */
#include "platform/ui/material/text.hpp"

#include "platform/ui/material/theme.hpp"
#include "platform/ui/text/basic_text.hpp"

namespace talvora::ui {

void Text(const std::string& text, TextParams p, std::source_location loc) {
  TextStyle style = LocalTextStyle.current().merge(p.style);
  TextStyle explicitFields;
  explicitFields.color = p.color;
  explicitFields.fontSize = p.fontSize;
  explicitFields.fontWeight = p.fontWeight;
  explicitFields.fontFamily = p.fontFamily;
  explicitFields.letterSpacing = p.letterSpacing;
  explicitFields.lineHeight = p.lineHeight;
  explicitFields.textAlign = p.textAlign;
  // Merged last so that single parameters win: a local size of 16, a style of 14 and a fontSize of
  // 12 give 12.
  style = style.merge(explicitFields);
  // The content colour applies only if no layer set one.
  const Color color = style.color.value_or(LocalContentColor.current());
  BasicText(text, style, color,
            BasicTextParams{std::move(p.modifier), p.maxLines, p.overflow, p.softWrap, std::move(p.onTextLayout)}, loc);
}

}  // namespace talvora::ui
