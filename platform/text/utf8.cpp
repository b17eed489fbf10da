#include "platform/text/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <simdjson.h>

namespace talvora::platform::text {

namespace {

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The check runs at SIMD width; so does the count, which for well-formed text is one unit
// per byte that starts a sequence and one more per four-byte sequence.
bool isValidUtf8(std::string_view text) noexcept { return simdjson::validate_utf8(text.data(), text.size()); }

std::optional<std::size_t> validUtf16Length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t units = n;
#if defined(__SSE2__)
  // Byte-wise tallies (each compare gives -1 per hit), summed before they can wrap. The
  // last partial block is read from a copy padded with zeros, which count as nothing.
  const __m128i continuationEnd = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i fourByteLead = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i zero = _mm_setzero_si128();
  __m128i anyHigh = zero;
  std::size_t i = 0;
  while (i < n) {
    __m128i continuations = zero;
    __m128i leads = zero;
    for (int block = 0; block < 255 && i < n; ++block, i += 16) {
      __m128i v;
      if (i + 16 <= n) {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      } else {
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, p + i, n - i);
        v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      }
      const __m128i high = _mm_cmplt_epi8(v, zero);
      anyHigh = _mm_or_si128(anyHigh, high);
      // Unsigned: continuation bytes are 0x80..0xBF, four-byte leads 0xF0 and above.
      const __m128i continuation = _mm_and_si128(high, _mm_cmpeq_epi8(_mm_min_epu8(v, continuationEnd), v));
      continuations = _mm_sub_epi8(continuations, continuation);
      leads = _mm_sub_epi8(leads, _mm_cmpeq_epi8(_mm_max_epu8(v, fourByteLead), v));
    }
    const auto sum = [&](__m128i tally) {
      const __m128i s = _mm_sad_epu8(tally, zero);
      return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) + static_cast<std::size_t>(_mm_extract_epi16(s, 4));
    };
    units = units - sum(continuations) + sum(leads);
  }
  const bool ascii = _mm_movemask_epi8(anyHigh) == 0;
#else
  bool ascii = true;
  for (std::size_t i = 0; i < n; ++i) {
    ascii = ascii && p[i] < 0x80;
    if (isContinuation(p[i])) --units;
    if (p[i] >= 0xF0) ++units;
  }
#endif
  // ASCII needs no further check; the count holds only for well-formed text.
  if (!ascii && !isValidUtf8(text)) return std::nullopt;
  return units;
}

DecodedCodePoint decodeUtf8At(std::string_view text, std::size_t byteOffset) {
  if (byteOffset >= text.size()) return {0, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + byteOffset;
  const std::size_t avail = text.size() - byteOffset;
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1};

  std::size_t length = 0;
  char32_t cp = 0;
  // Bounds of the second byte exclude overlong forms, surrogates and values > U+10FFFF.
  unsigned char secondMin = 0x80;
  unsigned char secondMax = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) secondMin = 0xA0;
    if (lead == 0xED) secondMax = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) secondMin = 0x90;
    if (lead == 0xF4) secondMax = 0x8F;
  } else {
    return {kReplacementCharacter, 1};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (i >= avail) return {kReplacementCharacter, i};
    const unsigned char b = p[i];
    const bool ok = i == 1 ? (b >= secondMin && b <= secondMax) : isContinuation(b);
    if (!ok) return {kReplacementCharacter, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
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

}  // namespace talvora::platform::text
