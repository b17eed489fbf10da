#pragma once

#include <functional>
#include <source_location>
#include <string>

#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/text/text_layout.hpp"

namespace talvora::ui {

struct BasicTextParams {
  Modifier modifier;
  int maxLines = 0;  // 0: no limit
  TextOverflow overflow = TextOverflow::Clip;
  bool softWrap = true;
  // Called after each layout with its result (line count, whether it was cut).
  std::function<void(const TextLayoutResult&)> onTextLayout;
};

// A paragraph in a fully resolved style (size, family and colour set).
void BasicText(const std::string& text, const TextStyle& style, Color color, BasicTextParams params = {},
               std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
