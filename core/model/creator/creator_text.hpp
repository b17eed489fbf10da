#pragma once
// How the creator records judge text: white space is the Unicode separators (Zs, Zl, Zp)
// and the controls U+0009..U+000D and U+001C..U+001F, not U+0085; lower case is the full
// locale-independent Unicode mapping; order is by UTF-16 code unit.

#include <string>
#include <string_view>

#include "platform/text/case.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::model {

inline std::string_view creatorTrim(std::string_view text) {
  return platform::text::trim(text, platform::text::kSeparatorWhiteSpace);
}

inline bool isCreatorBlank(std::string_view text) {
  return platform::text::isBlank(text, platform::text::kSeparatorWhiteSpace);
}

// Not blank and without white space at either end.
inline bool isTrimmedNonBlank(std::string_view text) { return !isCreatorBlank(text) && creatorTrim(text) == text; }

inline bool isLowerCase(std::string_view text) { return platform::text::toLowerUnicode(text) == text; }

}  // namespace talvora::core::model
