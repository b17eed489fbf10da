#pragma once
// The white space sets the app tests text against, and trim/blank over any of them.
// The sets differ on purpose (U+0085, U+001C..U+001F, the no-break spaces): each rule
// names the one it uses.

#include <string_view>

#include "platform/text/code_point_set.hpp"

namespace talvora::platform::text {

// Unicode's White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
inline constexpr CodePointSet kUnicodeWhiteSpace{{U'\u0009', U'\u000D'},
                                                 U'\u0020',
                                                 U'\u0085',
                                                 U'\u00A0',
                                                 U'\u1680',
                                                 {U'\u2000', U'\u200A'},
                                                 U'\u2028',
                                                 U'\u2029',
                                                 U'\u202F',
                                                 U'\u205F',
                                                 U'\u3000'};

// The Unicode separators (Zs, Zl, Zp) plus the controls U+0009..U+000D and
// U+001C..U+001F. Not U+0085, not U+200B.
inline constexpr CodePointSet kSeparatorWhiteSpace{{U'\u0009', U'\u000D'},
                                                   {U'\u001C', U'\u0020'},
                                                   U'\u00A0',
                                                   U'\u1680',
                                                   {U'\u2000', U'\u200A'},
                                                   U'\u2028',
                                                   U'\u2029',
                                                   U'\u202F',
                                                   U'\u205F',
                                                   U'\u3000'};

// ASCII white space: tab, line feed, vertical tab, form feed, carriage return, space.
// What separates words in story text; the wide and no-break spaces do not.
inline constexpr CodePointSet kAsciiWhiteSpace{{U'\u0009', U'\u000D'}, U'\u0020'};

// Views into the argument without the set's code points at the ends. Malformed bytes
// count as U+FFFD, so they are never trimmed.
std::string_view trim(std::string_view text, const CodePointSet& whiteSpace);
std::string_view trimStart(std::string_view text, const CodePointSet& whiteSpace);
std::string_view trimEnd(std::string_view text, const CodePointSet& whiteSpace);

// Empty, or made only of the set's code points.
bool isBlank(std::string_view text, const CodePointSet& whiteSpace = kUnicodeWhiteSpace);

}  // namespace talvora::platform::text
