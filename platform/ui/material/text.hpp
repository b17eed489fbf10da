#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/text/text_layout.hpp"

namespace talvora::ui {

struct TextParams {
  Modifier modifier;
  std::optional<Color> color;
  std::optional<Sp> fontSize;
  std::optional<FontWeight> fontWeight;
  std::optional<FontFamily> fontFamily;
  std::optional<Sp> letterSpacing;
  std::optional<Sp> lineHeight;
  std::optional<TextAlign> textAlign;
  int maxLines = 0;  // 0: no limit
  TextOverflow overflow = TextOverflow::Clip;
  bool softWrap = true;
  TextStyle style;  // merged over LocalTextStyle; the fields above win over it
  std::function<void(const TextLayoutResult&)> onTextLayout;
};

// Text in the current text style and content colour, unless params say otherwise.
void Text(const std::string& text, TextParams params = {}, std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
