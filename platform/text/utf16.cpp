/*
 * Measures, cuts, compares and converts UTF-8 text in UTF-16 code units without building a UTF-16
 * copy, except in toUtf16. Everything that reads UTF-8 steps through decodeUtf8At, so a malformed
 * sequence counts as one U+FFFD, one unit, instead of failing. Cuts and offsets into the text go
 * through cutAt, while comparison and toUtf16 pull units from Utf16Units. Each call scans from the
 * start of the text, so its cost grows with the offset.
 */
#include "platform/text/utf16.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace talvora::platform::text {

namespace {

constexpr std::size_t unitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Position of the first code point that would end past `units` code units.
struct Cut {
  std::size_t byte;
  std::size_t units;
};

// Stops before a pair that would not fit: for "a", U+1F600 and a limit of 2, the count is 1 and 1
// + 2 > 2, so the cut is {1, 1}.
Cut cutAt(std::string_view text, std::size_t units) {
  std::size_t byte = 0;
  std::size_t count = 0;
  while (byte < text.size()) {
    const DecodedCodePoint d = decodeUtf8At(text, byte);
    const std::size_t n = unitsOf(d.cp);
    if (count + n > units) break;
    count += n;
    byte += d.bytes;
  }
  return {byte, count};
}

// Code units of UTF-16 in order, so comparisons need no intermediate string.
class Utf16Units {
 public:
  explicit Utf16Units(std::string_view text) : text_(text) {}

  bool next(char16_t& unit) {
    // Zero can mean "nothing pending" because a low surrogate is at least 0xDC00.
    if (pendingLow_ != 0) {
      unit = pendingLow_;
      pendingLow_ = 0;
      return true;
    }
    if (byte_ >= text_.size()) return false;
    const DecodedCodePoint d = decodeUtf8At(text_, byte_);
    byte_ += d.bytes;
    if (d.cp >= 0x10000) {
      // U+1F600 gives v = 0xF600, so the units are 0xD83D, then 0xDE00 on the next call.
      const char32_t v = d.cp - 0x10000;
      unit = static_cast<char16_t>(0xD800 + (v >> 10));
      pendingLow_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      unit = static_cast<char16_t>(d.cp);
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  char16_t pendingLow_ = 0;
};

}  // namespace

std::size_t utf16Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t byte = 0; byte < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, byte);
    count += unitsOf(d.cp);
    byte += d.bytes;
  }
  return count;
}

std::string takeUtf16(std::string_view text, std::size_t units) {
  return std::string(text.substr(0, cutAt(text, units).byte));
}

std::string substringUtf16(std::string_view text, std::size_t begin, std::size_t end) {
  // Also keeps to - from below from wrapping around, as cutAt never moves back for a larger
  // offset.
  if (end <= begin) return {};
  const std::size_t from = utf16OffsetToByte(text, begin);
  const std::size_t to = utf16OffsetToByte(text, end);
  return std::string(text.substr(from, to - from));
}

std::size_t utf16OffsetToByte(std::string_view text, std::size_t units) { return cutAt(text, units).byte; }

std::size_t byteOffsetToUtf16(std::string_view text, std::size_t byteOffset) {
  std::size_t count = 0;
  for (std::size_t byte = 0; byte < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, byte);
    // An offset inside a sequence stops at its start: in "é!", byte 1 gives 0 and byte 2 gives 1.
    if (byte + d.bytes > byteOffset) break;
    count += unitsOf(d.cp);
    byte += d.bytes;
  }
  return count;
}

// Differs from byte order above the surrogates: U+FF5E sorts after U+10000 here, since 0xFF5E >
// 0xD800, though its UTF-8 bytes sort first.
int compareUtf16(std::string_view a, std::string_view b) {
  Utf16Units ua(a);
  Utf16Units ub(b);
  while (true) {
    char16_t x = 0;
    char16_t y = 0;
    const bool hasX = ua.next(x);
    const bool hasY = ub.next(y);
    if (!hasX || !hasY) return hasX ? 1 : (hasY ? -1 : 0);
    if (x != y) return x < y ? -1 : 1;
  }
}

bool lessUtf16(std::string_view a, std::string_view b) { return compareUtf16(a, b) < 0; }

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result, as no sequence yields more units than it has bytes.
  out.reserve(text.size());
  Utf16Units units(text);
  char16_t u = 0;
  while (units.next(u)) out.push_back(u);
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

}  // namespace talvora::platform::text
