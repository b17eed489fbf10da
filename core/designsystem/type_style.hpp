#pragma once

#include "platform/ui/text/text_style.hpp"

namespace talvora::core::designsystem::tokens {

// A style of the app's type tables: family, size, weight, letter spacing and line height set
// (a zero spacing too, so the surroundings' never leaks in), every other attribute open so
// the style merges with the text's surroundings.
ui::TextStyle typeStyle(ui::FontFamily family, float sizeSp, int weight, float letterSpacingSp, float lineHeightSp);

}  // namespace talvora::core::designsystem::tokens
