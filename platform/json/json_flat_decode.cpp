/*
 * Reads single JSON tokens straight from the text, moving the cursor p_ towards end_, with no tree
 * in between. Each reader returns false for text it does not take, and p_ may by then stand inside
 * the token, so reading cannot simply go on from there. Both string readers use skipPlain to find
 * where an unescaped run stops and checkUtf8 to vet that run. White space is left to the caller.
 */
#include "platform/json/json_flat_decode.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/utf8.hpp"

namespace talvora::platform::json::detail {

namespace {

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool plainChar(unsigned char c) noexcept { return c != '"' && c != '\\' && c >= 0x20; }

}  // namespace

// Stops at the first quote, backslash or control byte, or at end_. The unsigned maximum with 0x1F
// equals 0x1F just for bytes up to 0x1F, so bytes from 0x80 up pass as plain and are left to
// checkUtf8.
void FlatScanner::skipPlain() noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end_ - p_ >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) {
      // The lowest set bit is the earliest stop: mask 0x0140 has bits 6 and 8 set, so p_ moves by
      // 6.
      p_ += __builtin_ctz(static_cast<unsigned>(mask));
      return;
    }
    p_ += 16;
  }
#endif
  while (p_ != end_ && plainChar(static_cast<unsigned char>(*p_))) ++p_;
}

// A run ends at an ASCII byte or at end_, so checking run by run never splits a valid multi-byte
// character.
bool FlatScanner::checkUtf8(const char* from, const char* to) const noexcept {
  return utf8Checked_ || text::validUtf16Length(std::string_view(from, static_cast<std::size_t>(to - from)));
}

// The result views the text itself and must not outlive it. A backslash makes this decline, since
// a view cannot hold the decoded form.
bool FlatScanner::plainString(std::string_view& out) noexcept {
  if (!take('"')) return false;
  const char* start = p_;
  skipPlain();
  if (p_ == end_ || *p_ != '"' || !checkUtf8(start, p_)) return false;
  out = std::string_view(start, static_cast<std::size_t>(p_ - start));
  ++p_;
  return true;
}

bool FlatScanner::string(std::string& out) {
  if (!take('"')) return false;
  out.clear();
  for (;;) {
    const char* start = p_;
    skipPlain();
    if (p_ == end_ || !checkUtf8(start, p_)) return false;
    out.append(start, p_);
    const char c = *p_++;
    if (c == '"') return true;
    if (c != '\\' || p_ == end_) return false;  // a control character, or the text ends
    switch (*p_++) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto hex4 = [this](std::uint32_t& unit) {
          if (end_ - p_ < 4) return false;
          unit = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0) return false;
            unit = unit << 4 | static_cast<std::uint32_t>(d);
          }
          p_ += 4;
          return true;
        };
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone trailing surrogate
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        text::appendUtf8(out, unit);
        break;
      }
      default:
        return false;
    }
  }
}

// p_ moves only on a full match, so another word can be tried after a false. What follows the word
// is not looked at.
bool FlatScanner::literal(std::string_view word) noexcept {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    return false;
  }
  p_ += word.size();
  return true;
}

// The result may be set even when this returns false: "12.5" stores 12, then is declined at the
// point. "007" is declined at its second zero, and "-0" gives 0.
bool FlatScanner::integer(std::int64_t& out) noexcept {
  const bool negative = take('-');
  if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
  if (*p_ == '0') {
    ++p_;
    out = 0;
  } else {
    // Eighteen digits cannot overflow; longer literals go the general way.
    std::uint64_t value = 0;
    int digits = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      if (++digits > 18) return false;
      value = value * 10 + static_cast<std::uint64_t>(*p_++ - '0');
    }
    out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  }
  // A fraction or an exponent goes the general way, like a digit after a leading zero.
  return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E' && (*p_ < '0' || *p_ > '9'));
}

}  // namespace talvora::platform::json::detail
