#pragma once
// Plain text helpers for the fuzz oracles, written apart from platform/text so that a
// fault there cannot hide in both sides of a comparison: UTF-8 decoding (a malformed
// sequence becomes one U+FFFD per maximal well-formed prefix), UTF-16 length, and the
// Unicode White_Space property.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::fuzz {

// Code points of `text`; bad bytes decode to U+FFFD the way the Unicode standard
// recommends: the longest prefix that could still start a well-formed sequence is one
// replacement character, a byte that cannot start one is one as well.
inline std::vector<char32_t> decodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      const unsigned lowBound = k == 0 ? lo : 0x80;
      const unsigned highBound = k == 0 ? hi : 0xBF;
      if (j >= n || p[j] < lowBound || p[j] > highBound) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    i = j;  // on failure: everything up to the offending byte is one replacement
  }
  return out;
}

inline void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline std::string encodeUtf8(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) appendUtf8(out, cp);
  return out;
}

inline std::size_t utf16Units(const std::vector<char32_t>& cps) {
  std::size_t n = 0;
  for (char32_t cp : cps) n += cp >= 0x10000 ? 2 : 1;
  return n;
}

inline std::size_t utf16Units(std::string_view text) { return utf16Units(decodeUtf8(text)); }

inline bool isUnicodeWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline bool isBlank(std::string_view text) {
  for (char32_t c : decodeUtf8(text)) {
    if (!isUnicodeWhiteSpace(c)) return false;
  }
  return true;
}

inline std::vector<char32_t> trimmed(std::string_view text) {
  std::vector<char32_t> cps = decodeUtf8(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && isUnicodeWhiteSpace(cps[b])) ++b;
  while (e > b && isUnicodeWhiteSpace(cps[e - 1])) --e;
  return {cps.begin() + static_cast<std::ptrdiff_t>(b), cps.begin() + static_cast<std::ptrdiff_t>(e)};
}

// Whole text matches: one character of `first`, then `min`..`max` characters of `rest`.
template <class First, class Rest>
bool matchesPattern(std::string_view s, First first, Rest rest, std::size_t min, std::size_t max) {
  if (s.empty() || !first(s[0])) return false;
  if (s.size() - 1 < min || s.size() - 1 > max) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!rest(s[i])) return false;
  }
  return true;
}

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLowerHex(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); }

// Exactly `n` lower-case hexadecimal digits.
inline bool isLowerHexOfLength(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!isLowerHex(c)) return false;
  }
  return true;
}

// The integer form of a JSON number: -?(0|[1-9][0-9]*).
inline bool isJsonIntegerLiteral(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  if (s[0] == '0') return s.size() == 1;
  for (char c : s) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// The JSON number grammar: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
inline bool isNumberLiteral(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// The value of an integer literal within [lo, hi], or false.
inline bool integerInRange(std::string_view s, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  if (!isJsonIntegerLiteral(s)) return false;
  const bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  if (s.size() > 18) return false;  // beyond every range asked of this helper
  std::int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace talvora::fuzz
