#pragma once
// Locale-independent case mapping: ASCII only, or full Unicode with the root locale's
// rules (one character may map to several, e.g. "ß" upper-cases to "SS").

#include <string>
#include <string_view>

namespace talvora::platform::text {

std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;

std::string toLowerUnicode(std::string_view text);
std::string toUpperUnicode(std::string_view text);

}  // namespace talvora::platform::text
