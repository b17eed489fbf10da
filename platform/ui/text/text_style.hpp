#pragma once

#include <optional>

#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/units.hpp"
#include "platform/ui/text/font.hpp"

namespace talvora::ui {

enum class TextAlign { Start, End, Left, Right, Center, Justify };
enum class TextOverflow { Clip, Ellipsis, Visible };
// A paragraph's base direction: from its first strong character (the layout direction when
// it has none), or fixed by the caller.
enum class TextDirection { Content, Ltr, Rtl };

// Text attributes; unset fields come from the surroundings (the current text style, the
// content colour) when styles are merged.
struct TextStyle {
  std::optional<Color> color;
  std::optional<Sp> fontSize;
  std::optional<FontWeight> fontWeight;
  std::optional<FontStyle> fontStyle;
  std::optional<FontFamily> fontFamily;
  std::optional<Sp> letterSpacing;
  std::optional<Sp> lineHeight;
  std::optional<TextAlign> textAlign;
  std::optional<TextDirection> textDirection;  // Content

  // other's set fields win.
  TextStyle merge(const TextStyle& other) const;
  bool operator==(const TextStyle&) const = default;
};

}  // namespace talvora::ui
