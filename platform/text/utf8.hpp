#pragma once
// Decoding and encoding of single code points in UTF-8.
//
// Malformed input never fails: a malformed sequence (a stray continuation byte, a
// truncated, overlong or surrogate sequence, or a value above U+10FFFF) decodes as
// U+FFFD covering its maximal valid prefix (at least one byte), so every helper of
// this module sees the same replacement characters.
//
// The SIMD kernels (isValidUtf8, validUtf16Length, findUtf8LineEnds) are our own: the
// text layer wants the check, the UTF-16 length and the line ends of a text from one pass
// at SIMD width. ICU, which this module links, converts a code point at a time and leaves
// the line ends to another pass; simdjson's validator (the benchmarks' yardstick) only
// checks, and would be one more library linked at exec. Each kernel is held by the tests
// to the scalar definition above.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace detail {
// The answer below as a plain word (an optional built out of line comes back through
// memory, and reading its flag back stalls the caller).
inline constexpr std::size_t kMalformedUtf8 = static_cast<std::size_t>(-1);
std::size_t utf16LengthOrMalformed(std::string_view text) noexcept;
}  // namespace detail

// The UTF-16 length of well-formed UTF-8 (no malformed sequence, see above), or nothing
// when the text is not that: a check and a count in one pass, at the widest SIMD width
// the processor has.
inline std::optional<std::size_t> validUtf16Length(std::string_view text) noexcept {
  const std::size_t units = detail::utf16LengthOrMalformed(text);
  if (units == detail::kMalformedUtf8) return std::nullopt;
  return units;
}

// Where a line of a text ends: the offset of its LF or CR, and the UTF-16 units before it.
struct Utf8LineEnd {
  std::size_t at;
  std::size_t units;
  bool operator==(const Utf8LineEnd&) const = default;
};

// Checks the text as well-formed UTF-8 (see above) and finds its line ends, in one pass at
// SIMD width: false when it is malformed (what was appended to ends then means nothing),
// else true with every LF and CR of the text appended to ends in order. Cheaper than
// finding each line and checking it alone, which costs a call per line.
bool findUtf8LineEnds(std::string_view text, std::vector<Utf8LineEnd>& ends);

// Writes a scalar value (not a surrogate, at most U+10FFFF) as one to four bytes at out;
// returns the end of what it wrote. The one encoder: everything that writes UTF-8 comes here.
inline char* writeUtf8(char* out, char32_t cp) noexcept {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | cp >> 18);
    *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Appends cp as UTF-8; surrogates and values above U+10FFFF are written as U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace talvora::platform::text
