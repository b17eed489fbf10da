/*
 * Steps through UTF-8 text one code point at a time to split, count and slice it, and to convert
 * between character and UTF-16 offsets. The public functions share walk(), which ends with the
 * text, when the decoder reports zero bytes, or when the callback returns false.
 */
#include "platform/ui/accessibility/characters.hpp"

#include "platform/text/utf8.hpp"

namespace talvora::ui::accessibility {

namespace text = ::talvora::platform::text;

namespace {

// Calls fn(byteOffset, bytes, utf16Units) for each character until it returns false.
template <class F>
void walk(std::string_view s, F&& fn) {
  for (std::size_t i = 0; i < s.size();) {
    const text::DecodedCodePoint d = text::decodeUtf8At(s, i);
    if (d.bytes == 0) return;
    if (!fn(i, d.bytes, d.cp > 0xFFFF ? 2 : 1)) return;
    i += d.bytes;
  }
}

}  // namespace

std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  walk(s, [&](std::size_t at, std::size_t bytes, int) {
    out.emplace_back(s.substr(at, bytes));
    return true;
  });
  return out;
}

int characterCount(std::string_view s) {
  int n = 0;
  walk(s, [&](std::size_t, std::size_t, int) { return ++n, true; });
  return n;
}

std::string characterSpan(std::string_view s, int start, int end) {
  // Both bounds start at the end of the text: a negative or too large end never matches and the
  // span runs to the last character, while a start past the end gives an empty string.
  std::size_t from = s.size(), to = s.size();
  int n = 0;
  walk(s, [&](std::size_t at, std::size_t, int) {
    if (n == start) from = at;
    if (n == end) {
      to = at;
      return false;
    }
    ++n;
    return true;
  });
  if (start <= 0) from = 0;
  if (from >= to) return {};
  return std::string(s.substr(from, to - from));
}

int characterOffsetOfUtf16(std::string_view s, int units) {
  int chars = 0, seen = 0;
  walk(s, [&](std::size_t, std::size_t, int u) {
    // An offset inside a surrogate pair rounds down: with characters of 1, 2 and 1 units, units =
    // 2 gives 1 character, since 1 + 2 exceeds 2.
    if (seen + u > units) return false;
    seen += u;
    ++chars;
    return true;
  });
  return chars;
}

int utf16OffsetOfCharacter(std::string_view s, int chars) {
  int units = 0, n = 0;
  walk(s, [&](std::size_t, std::size_t, int u) {
    if (n >= chars) return false;
    units += u;
    ++n;
    return true;
  });
  return units;
}

}  // namespace talvora::ui::accessibility
