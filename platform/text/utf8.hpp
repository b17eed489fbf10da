#pragma once
// Decoding and encoding of single code points in UTF-8.
//
// Malformed input never fails: a malformed sequence (a stray continuation byte, a
// truncated, overlong or surrogate sequence, or a value above U+10FFFF) decodes as
// U+FFFD covering its maximal valid prefix (at least one byte), so every helper of
// this module sees the same replacement characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvora::platform::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct DecodedCodePoint {
  char32_t cp;
  std::size_t bytes;  // bytes consumed, >= 1 unless at the end of the text
  bool operator==(const DecodedCodePoint&) const = default;
};

// Decodes the code point starting at byteOffset. At or past the end it returns {0, 0}.
DecodedCodePoint decodeUtf8At(std::string_view text, std::size_t byteOffset);

// No malformed sequence in the text (see above); at SIMD width.
bool isValidUtf8(std::string_view text) noexcept;

// The UTF-16 length of well-formed UTF-8 (no malformed sequence, see above), or nothing
// when the text is not that: a check and a count in one pass.
std::optional<std::size_t> validUtf16Length(std::string_view text);

// Appends cp as UTF-8; surrogates and values above U+10FFFF are written as U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace talvora::platform::text
