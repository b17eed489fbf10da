#pragma once
// The tokens of strict JSON, read in place: the one tokenizer of the fast readers (the
// tree reader, the flat record path and the stream's delta frames), which go without
// Boost.JSON's events. Every reading returns false (or nullptr) where the text is not what
// it asks for or not JSON, leaving the position undefined; the text is expected to be valid
// UTF-8 already. Inline, as the readers' loops are made of these.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvora::platform::json {

[[gnu::always_inline]] inline bool isJsonSpace(char c) noexcept {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

[[gnu::always_inline]] inline const char* skipJsonSpace(const char* p, const char* end) noexcept {
  while (p != end && static_cast<unsigned char>(*p) <= ' ' && isJsonSpace(*p)) ++p;
  return p;
}

[[gnu::always_inline]] inline bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

inline int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first quote, backslash or control byte at or after p (where a string's plain run
// stops), else end; 16 bytes a step.
inline const char* findStringStop(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    if (const int mask = _mm_movemask_epi8(stop)) return p + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
  }
  return end;
}

// The same tests eight bytes at a time in a register (SWAR): the high bit of each byte
// that is what is asked for. Only the lowest flag is exact: a borrow runs upwards from a
// flagged byte, so the bytes above it may be flagged too. The *Bits forms leave the low
// bits unmasked, so that several tests share one mask.
namespace swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

[[gnu::always_inline]] inline std::uint64_t equalBits(std::uint64_t x, char c) noexcept {
  const std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(c));
  return (y - kOnes) & ~y;
}
[[gnu::always_inline]] inline std::uint64_t belowBits(std::uint64_t x, unsigned char n) noexcept {
  return (x - kOnes * n) & ~x;
}
[[gnu::always_inline]] inline std::uint64_t bytesEqual(std::uint64_t x, char c) noexcept {
  return equalBits(x, c) & kHigh;
}
// Backslashes and control bytes, unmasked: with the quotes, where a string's plain run stops.
[[gnu::always_inline]] inline std::uint64_t escapeAndControlBits(std::uint64_t x) noexcept {
  return equalBits(x, '\\') | belowBits(x, 0x20);
}
[[gnu::always_inline]] inline std::uint64_t stringStops(std::uint64_t x) noexcept {
  return (equalBits(x, '"') | escapeAndControlBits(x)) & kHigh;
}

}  // namespace swar

namespace detail {

// What each one-character escape stands for (0 for none: \u has its own reading).
inline constexpr auto kShortEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// Where an escape ended in the text (nullptr when malformed) and in what was written.
struct Unescaped {
  const char* p;
  char* out;
};

// \u's four digits and, for a leading surrogate, the trailing one's escape, from just
// after the "u": written as UTF-8 at out. (Out of line, and returning both ends, so that the
// callers' loops keep their positions in registers.)
Unescaped decodeUnicodeEscape(const char* p, const char* end, char* out) noexcept;

}  // namespace detail

// One escape, from just after its backslash: writes what it stands for at `out` (at most
// four bytes, never more than the escape's own length) and returns the position after it,
// or nullptr for a malformed escape or a lone surrogate.
[[gnu::always_inline]] inline const char* decodeEscape(const char* p, const char* end, char*& out) noexcept {
  if (p == end) return nullptr;
  if (const char c = detail::kShortEscapes[static_cast<unsigned char>(*p)]; c != 0) {
    *out++ = c;
    return p + 1;
  }
  if (*p != 'u') return nullptr;
  const detail::Unescaped u = detail::decodeUnicodeEscape(p + 1, end, out);
  out = u.out;
  return u.p;
}

// The end of the run of digits at p, eight bytes a step: a byte is a digit when it differs
// from '0' by less than 10; the lowest flag is exact, a carry only running upwards from a
// byte that is flagged itself.
[[gnu::always_inline]] inline const char* skipDigits(const char* p, const char* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      const std::uint64_t y = x ^ 0x3030303030303030ULL;
      const std::uint64_t other = ((y + 0x7676767676767676ULL) | y) & 0x8080808080808080ULL;
      if (other != 0) return p + std::countr_zero(other) / 8;
      p += 8;
    }
  }
  while (p != end && isDigit(*p)) ++p;
  return p;
}

// The fast readers take at most this many exponent digits: longer ones go to the general
// reader, which has its own rule.
inline constexpr std::ptrdiff_t kFastExponentDigits = 8;

// The number grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, with at most
// `maxExponentDigits` exponent digits: the end of the number at p, or nullptr.
[[gnu::always_inline]] inline const char* scanNumber(const char* p, const char* end,
                                                     std::ptrdiff_t maxExponentDigits = kFastExponentDigits) noexcept {
  if (p != end && *p == '-') ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  p = *p == '0' ? p + 1 : skipDigits(p, end);
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    p = skipDigits(p, end);
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p != end && isDigit(*p)) ++p;
    if (p - digits > maxExponentDigits) return nullptr;
  }
  return p;
}

class JsonScanner {
 public:
  JsonScanner(const char* begin, const char* end) noexcept : p_(begin), end_(end) {}
  explicit JsonScanner(std::string_view text) noexcept : JsonScanner(text.data(), text.data() + text.size()) {}

  void skipWhiteSpace() noexcept { p_ = skipJsonSpace(p_, end_); }
  bool take(char c) noexcept {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) const noexcept { return p_ != end_ && *p_ == c; }
  char next() const noexcept { return p_ != end_ ? *p_ : '\0'; }
  bool atEnd() const noexcept { return p_ == end_; }

  // A string from its opening quote: `raw` views what lies between the quotes, `escaped`
  // says whether a backslash is in it (its escapes are not checked here).
  bool string(std::string_view& raw, bool& escaped) noexcept {
    if (!take('"')) return false;
    const char* start = p_;
    escaped = false;
    for (;;) {
      p_ = findStringStop(p_, end_);
      if (p_ == end_) return false;
      if (*p_ == '"') break;
      if (*p_ != '\\' || end_ - p_ < 2) return false;  // a control character, or the text ends
      escaped = true;
      p_ += 2;  // the escaped character is never the closing quote
    }
    raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  // A string from its opening quote, its content (escapes read) in `out`. The text is gone
  // through once: a string with escapes is read on from the first one out of line.
  bool string(std::string& out) {
    if (!take('"')) return false;
    const char* stop = findStringStop(p_, end_);
    if (stop != end_ && *stop == '"') {
      out.assign(p_, static_cast<std::size_t>(stop - p_));
      p_ = stop + 1;
      return true;
    }
    return restOfString(stop, out);
  }

  // The string `name` exactly, written without escapes, from its opening quote.
  bool quoted(std::string_view name) noexcept {
    const std::size_t n = name.size();
    if (static_cast<std::size_t>(end_ - p_) < n + 2 || p_[0] != '"' || p_[n + 1] != '"' ||
        !sameBytes(p_ + 1, name.data(), n)) {
      return false;
    }
    p_ += n + 2;
    return true;
  }

  bool literal(std::string_view word) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*) with no fraction or exponent, within std::int64_t.
  bool integer(std::int64_t& out) noexcept {
    const bool negative = take('-');
    if (p_ == end_ || !isDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
      out = 0;
    } else {
      // Eighteen digits cannot overflow; longer literals go the general way.
      std::uint64_t value = 0;
      int digits = 0;
      while (p_ != end_ && isDigit(*p_)) {
        if (++digits > 18) return false;
        value = value * 10 + static_cast<std::uint64_t>(*p_++ - '0');
      }
      out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    }
    // A fraction or an exponent goes the general way, like a digit after a leading zero.
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E' && !isDigit(*p_));
  }

  // n bytes alike: for the short keys of records, two loads a side, overlapping where n
  // is short.
  static bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
    if (n >= 8 && n <= 16) {
      std::uint64_t a0, a1, b0, b1;
      std::memcpy(&a0, a, 8);
      std::memcpy(&b0, b, 8);
      std::memcpy(&a1, a + n - 8, 8);
      std::memcpy(&b1, b + n - 8, 8);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
      std::uint32_t a0, a1, b0, b1;
      std::memcpy(&a0, a, 4);
      std::memcpy(&b0, b, 4);
      std::memcpy(&a1, a + n - 4, 4);
      std::memcpy(&b1, b + n - 4, 4);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
  }

 private:
  // The string from `stop` (the first quote, backslash or control byte after p_), the run
  // before it and what follows appended to `out` as its escapes are read.
  bool restOfString(const char* stop, std::string& out);

  const char* p_;
  const char* end_;
};

}  // namespace talvora::platform::json
