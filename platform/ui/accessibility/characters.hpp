#pragma once
// Offsets in characters (code points), as assistive technology counts them, over UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace talvora::ui::accessibility {

// The characters of a text, each as its UTF-8 bytes.
std::vector<std::string> characters(std::string_view text);
int characterCount(std::string_view text);
// Characters [start, end) of a text, clamped to it; end < 0 reaches the end.
std::string characterSpan(std::string_view text, int start, int end);
// The character offset of a UTF-16 offset, and back (clamped to the text).
int characterOffsetOfUtf16(std::string_view text, int units);
int utf16OffsetOfCharacter(std::string_view text, int chars);

}  // namespace talvora::ui::accessibility
