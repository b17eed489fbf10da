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

// Whether the first character has Unicode's Lowercase property; false for an empty text.
bool startsWithLowerCase(std::string_view text);
// The first character in its title-case form (full mapping: "ǆ" gives "ǅ", "ß" "Ss"),
// the rest of the text unchanged.
std::string titleCaseFirst(std::string_view text);

}  // namespace talvora::platform::text
