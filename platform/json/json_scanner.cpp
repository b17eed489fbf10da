#include "platform/json/detail/json_scanner.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvora::platform::json::detail {

namespace {

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool plainChar(unsigned char c) noexcept { return c != '"' && c != '\\' && c >= 0x20; }

// The first quote, backslash or control character at or after p.
const char* skipPlain(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end && plainChar(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool hex4(const char*& p, const char* end, std::uint32_t& unit) noexcept {
  if (end - p < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hexDigit(p[i]);
    if (d < 0) return false;
    unit = unit << 4 | static_cast<std::uint32_t>(d);
  }
  p += 4;
  return true;
}

char* putUtf8(char* out, std::uint32_t cp) noexcept {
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

}  // namespace

bool JsonScanner::string(std::string_view& raw, bool& escaped) noexcept {
  if (!take('"')) return false;
  const char* start = p_;
  escaped = false;
  for (;;) {
    p_ = skipPlain(p_, end_);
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

bool JsonScanner::literal(std::string_view word) noexcept {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    return false;
  }
  p_ += word.size();
  return true;
}

bool JsonScanner::number(std::string_view& literal) noexcept {
  const char* start = p_;
  const auto digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
  take('-');
  if (!digit()) return false;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (digit()) ++p_;
  }
  if (take('.')) {
    if (!digit()) return false;
    while (digit()) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (!take('+')) take('-');
    const char* exponent = p_;
    if (!digit()) return false;
    while (digit()) ++p_;
    if (p_ - exponent > 8) return false;
  }
  literal = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

bool JsonScanner::integer(std::int64_t& out) noexcept {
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

const char* decodeEscape(const char* p, const char* end, char*& out) noexcept {
  if (p == end) return nullptr;
  switch (*p++) {
    case '"': *out++ = '"'; return p;
    case '\\': *out++ = '\\'; return p;
    case '/': *out++ = '/'; return p;
    case 'b': *out++ = '\b'; return p;
    case 'f': *out++ = '\f'; return p;
    case 'n': *out++ = '\n'; return p;
    case 'r': *out++ = '\r'; return p;
    case 't': *out++ = '\t'; return p;
    case 'u': {
      std::uint32_t unit = 0;
      if (!hex4(p, end, unit)) return nullptr;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a lone trailing surrogate
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        std::uint32_t low = 0;
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
        p += 2;
        if (!hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF) return nullptr;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      out = putUtf8(out, unit);
      return p;
    }
    default: return nullptr;
  }
}

char* unescape(std::string_view raw, char* out) noexcept {
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p != end) {
    const char* run = p;
    const void* backslash = std::memchr(p, '\\', static_cast<std::size_t>(end - p));
    p = backslash != nullptr ? static_cast<const char*>(backslash) : end;
    std::memcpy(out, run, static_cast<std::size_t>(p - run));
    out += p - run;
    if (p == end) break;
    p = decodeEscape(p + 1, end, out);
    if (p == nullptr) return nullptr;
  }
  return out;
}

bool appendUnescaped(std::string_view raw, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + raw.size());
  char* end = unescape(raw, out.data() + at);
  if (end == nullptr) return false;
  out.resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

}  // namespace talvora::platform::json::detail
