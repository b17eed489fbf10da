#include "platform/text/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/detail/utf8_kernels.hpp"

namespace talvora::platform::text {

namespace {

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The UTF-16 length of well-formed UTF-8 is one unit per byte that starts a sequence and
// one more per four-byte sequence: the kernels count that while they check, in one pass.
namespace {

constexpr std::size_t kMalformed = detail::kMalformedUtf8;

using Kernel = std::size_t (*)(const unsigned char*, std::size_t) noexcept;

// One sequence at p[i] (not ASCII): its length when well-formed, else 0.
std::size_t scalarSequence(const unsigned char* p, std::size_t i, std::size_t n) noexcept {
  const unsigned char lead = p[i];
  std::size_t length = 0;
  unsigned char secondMin = 0x80;
  unsigned char secondMax = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondMin = 0xA0;
    if (lead == 0xED) secondMax = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondMin = 0x90;
    if (lead == 0xF4) secondMax = 0x8F;
  } else {
    return 0;
  }
  if (n - i < length || p[i + 1] < secondMin || p[i + 1] > secondMax) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!isContinuation(p[i + k])) return 0;
  }
  return length;
}

// One sequence at a time; with SIMD, blocks of ASCII are skipped 16 bytes at once.
template <bool kSkipAsciiBlocks>
std::size_t lengthBytewise(const unsigned char* p, std::size_t n) noexcept {
  std::size_t units = n;
  for (std::size_t i = 0; i < n;) {
#if defined(__SSE2__)
    if (kSkipAsciiBlocks && i + 16 <= n &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0) {
      i += 16;
      continue;
    }
#endif
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = scalarSequence(p, i, n);
    if (length == 0) return kMalformed;
    units -= length == 4 ? 2 : length - 1;
    i += length;
  }
  return units;
}

#if defined(__x86_64__)
// The table check (after Keiser and Lemire): each byte's class, looked up from its high
// nibble and from the high and low nibbles of the byte before it, flags every malformed
// pair; a byte that must be the third or fourth of a sequence is found from the bytes two
// and three before it. A block is checked with the tail of the one before it, and text
// that ends inside a sequence is malformed.
constexpr char kTooShort = 1 << 0;
constexpr char kTooLong = 1 << 1;
constexpr char kOverlong3 = 1 << 2;
constexpr char kTooLarge = 1 << 3;
constexpr char kSurrogate = 1 << 4;
constexpr char kOverlong2 = 1 << 5;
constexpr char kTooLarge1000 = 1 << 6;
constexpr char kOverlong4 = 1 << 6;
constexpr char kTwoConts = static_cast<char>(1 << 7);
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

#define TALVORA_UTF8_BYTE1_HIGH                                                                                    \
  kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts, kTwoConts, \
      kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,                           \
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4
#define TALVORA_UTF8_BYTE1_LOW                                                                                    \
  kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,         \
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, \
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, \
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,                                     \
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,                        \
      kCarry | kTooLarge | kTooLarge1000
#define TALVORA_UTF8_BYTE2_HIGH                                                           \
  kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, \
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,        \
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                         \
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                         \
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort

// Short texts are mostly ASCII: a word-wide look settles those without a block.
bool isAsciiShort(const unsigned char* p, std::size_t n) noexcept {
  std::uint64_t any = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      any |= w;
    }
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    any |= w;
  } else {
    for (std::size_t i = 0; i < n; ++i) any |= p[i];
  }
  return (any & 0x8080808080808080ULL) == 0;
}

// One block v after the block before it: its malformed pairs into error.
#define TALVORA_UTF8_CHECK_PAIRS(P, W, v, before)                                                            \
  do {                                                                                                       \
    const auto prev1 = P##alignr_epi8(v, before, 15);                                                        \
    const auto prev2 = P##alignr_epi8(v, before, 14);                                                        \
    const auto prev3 = P##alignr_epi8(v, before, 13);                                                        \
    const auto special =                                                                                     \
        P##and_si##W(P##and_si##W(P##shuffle_epi8(byte1High, P##and_si##W(P##srli_epi16(prev1, 4), nibble)), \
                                  P##shuffle_epi8(byte1Low, P##and_si##W(prev1, nibble))),                   \
                     P##shuffle_epi8(byte2High, P##and_si##W(P##srli_epi16(v, 4), nibble)));                 \
    const auto mustContinue =                                                                                \
        P##and_si##W(P##or_si##W(P##subs_epu8(prev2, third), P##subs_epu8(prev3, fourth)), high);            \
    error = P##or_si##W(error, P##xor_si##W(mustContinue, special));                                         \
  } while (false)

// The same, and the bits of its continuation bytes and of its four-byte leads into cont
// and lead4.
#define TALVORA_UTF8_CHECK_BLOCK(P, W, v, before, cont, lead4)                                       \
  do {                                                                                               \
    TALVORA_UTF8_CHECK_PAIRS(P, W, v, before);                                                       \
    cont = static_cast<unsigned>(P##movemask_epi8(P##cmpgt_epi8(continuationEnd, v)));               \
    lead4 = static_cast<unsigned>(P##movemask_epi8(P##cmpeq_epi8(P##max_epu8(v, fourByteLead), v))); \
  } while (false)

// The block's count: its continuation bytes off, its four-byte leads on (the bits of mask).
#define TALVORA_UTF8_COUNT_BLOCK(P, W, v, before, mask)                  \
  do {                                                                   \
    unsigned cont, lead4;                                                \
    TALVORA_UTF8_CHECK_BLOCK(P, W, v, before, cont, lead4);              \
    units -= static_cast<std::size_t>(__builtin_popcount(mask & cont));  \
    units += static_cast<std::size_t>(__builtin_popcount(mask & lead4)); \
  } while (false)

__attribute__((target("ssse3,popcnt"))) std::size_t lengthSsse3(const unsigned char* p, std::size_t n) noexcept {
  if (n < 16 && isAsciiShort(p, n)) return n;
  const __m128i byte1High = _mm_setr_epi8(TALVORA_UTF8_BYTE1_HIGH);
  const __m128i byte1Low = _mm_setr_epi8(TALVORA_UTF8_BYTE1_LOW);
  const __m128i byte2High = _mm_setr_epi8(TALVORA_UTF8_BYTE2_HIGH);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i third = _mm_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m128i fourth = _mm_set1_epi8(static_cast<char>(0xF0 - 0x80));
  const __m128i high = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i continuationEnd = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i fourByteLead = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i incompleteMax =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                    static_cast<char>(0xDF), static_cast<char>(0xBF));
  const __m128i zero = _mm_setzero_si128();
  __m128i previous = zero;
  __m128i error = zero;
  std::size_t units = n;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    TALVORA_UTF8_COUNT_BLOCK(_mm_, 128, v, previous, 0xFFFFu);
    previous = v;
  }
  if (i < n) {
    const std::size_t rest = n - i;
    __m128i v;
    __m128i before = previous;
    unsigned mask = 0xFFFFu;
    if (n >= 19) {
      // The last 16 bytes, read again where they overlap checked ones (checking again is
      // harmless; they are masked out of the count), after the three bytes before them.
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
      before = _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 19)), 13);
      mask = 0xFFFFu & ~(0xFFFFu >> rest);
    } else {
      // Zeros after the end read as ASCII: a sequence cut by the end shows as too short.
      alignas(16) unsigned char tail[16] = {};
      std::memcpy(tail, p + i, rest);
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    TALVORA_UTF8_COUNT_BLOCK(_mm_, 128, v, before, mask);
    previous = v;
  }
  error = _mm_or_si128(error, _mm_subs_epu8(previous, incompleteMax));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, zero)) != 0xFFFF) return kMalformed;
  return units;
}

// The 16 bytes before each lane's: the block before's high lane, then this low one.
#define TALVORA_UTF8_BEFORE(previous, v) _mm256_permute2x128_si256(previous, v, 0x21)

// What the 32-byte blocks are checked with.
#define TALVORA_UTF8_AVX2_TABLES                                                                                       \
  const __m256i byte1High = _mm256_setr_epi8(TALVORA_UTF8_BYTE1_HIGH, TALVORA_UTF8_BYTE1_HIGH);                        \
  const __m256i byte1Low = _mm256_setr_epi8(TALVORA_UTF8_BYTE1_LOW, TALVORA_UTF8_BYTE1_LOW);                           \
  const __m256i byte2High = _mm256_setr_epi8(TALVORA_UTF8_BYTE2_HIGH, TALVORA_UTF8_BYTE2_HIGH);                        \
  const __m256i nibble = _mm256_set1_epi8(0x0F);                                                                       \
  const __m256i third = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));                                              \
  const __m256i fourth = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));                                             \
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));                                                      \
  const __m256i continuationEnd = _mm256_set1_epi8(static_cast<char>(0xC0));                                           \
  const __m256i fourByteLead = _mm256_set1_epi8(static_cast<char>(0xF0));                                              \
  const __m256i incompleteMax =                                                                                        \
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, \
                       -1, -1, -1, -1, -1, static_cast<char>(0xEF), static_cast<char>(0xDF), static_cast<char>(0xBF)); \
  const __m256i zero = _mm256_setzero_si256()

// The last partial block into v (with before and the mask of its new bytes); base: where
// the bit 0 of the block lies in the text.
#define TALVORA_UTF8_AVX2_TAIL                                                                               \
  if (n >= 35) {                                                                                             \
    /* The last 32 bytes, read again where they overlap checked ones (checking again is */                   \
    /* harmless; they are masked out of the count), after the three bytes before them. */                    \
    v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));                                    \
    const __m128i last3 = _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 35)), 13); \
    before = _mm256_permute2x128_si256(_mm256_castsi128_si256(last3), v, 0x20);                              \
    mask = ~(0xFFFFFFFFu >> rest);                                                                           \
    base = n - 32;                                                                                           \
  } else {                                                                                                   \
    /* Zeros after the end read as ASCII: a sequence cut by the end shows as too short. */                   \
    alignas(32) unsigned char tail[32] = {};                                                                 \
    std::memcpy(tail, p + i, rest);                                                                          \
    v = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));                                           \
    before = TALVORA_UTF8_BEFORE(previous, v);                                                               \
    mask = (1u << rest) - 1;                                                                                 \
    base = i;                                                                                                \
  }

// The 32-byte blocks of p from i up to `stop` through STEP(v, before, mask, base).
#define TALVORA_UTF8_AVX2_FULL_BLOCKS(STEP, stop)                                  \
  for (; i + 32 <= (stop); i += 32) {                                              \
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)); \
    const __m256i before = TALVORA_UTF8_BEFORE(previous, v);                       \
    STEP(v, before, 0xFFFFFFFFu, i);                                               \
    previous = v;                                                                  \
  }

// The partial block from i to the end, if any, through STEP; then whether the text ends
// inside a sequence, into error.
#define TALVORA_UTF8_AVX2_LAST_BLOCK(STEP) \
  if (i < n) {                             \
    const std::size_t rest = n - i;        \
    __m256i v;                             \
    __m256i before;                        \
    unsigned mask = 0xFFFFFFFFu;           \
    std::size_t base = 0;                  \
    TALVORA_UTF8_AVX2_TAIL;                \
    STEP(v, before, mask, base);           \
    previous = v;                          \
  }                                        \
  error = _mm256_or_si256(error, _mm256_subs_epu8(previous, incompleteMax))

// Every 32-byte block of p[0, n) through STEP, the last one partial.
#define TALVORA_UTF8_AVX2_EACH_BLOCK(STEP) \
  std::size_t i = 0;                       \
  TALVORA_UTF8_AVX2_FULL_BLOCKS(STEP, n)   \
  TALVORA_UTF8_AVX2_LAST_BLOCK(STEP)

__attribute__((target("avx2,popcnt"))) std::size_t lengthAvx2(const unsigned char* p, std::size_t n) noexcept {
  if (n < 32 && isAsciiShort(p, n)) return n;
  TALVORA_UTF8_AVX2_TABLES;
  __m256i previous = zero;
  __m256i error = zero;
  std::size_t units = n;
#define TALVORA_UTF8_COUNT_STEP(v, before, mask, base)                           \
  do {                                                                           \
    (void)(base);                                                                \
    if (_mm256_testz_si256(v, high)) {                                           \
      /* ASCII: malformed only right after a sequence cut short before it. */    \
      error = _mm256_or_si256(error, _mm256_subs_epu8(previous, incompleteMax)); \
    } else {                                                                     \
      TALVORA_UTF8_COUNT_BLOCK(_mm256_, 256, v, before, mask);                   \
    }                                                                            \
  } while (false)
  TALVORA_UTF8_AVX2_EACH_BLOCK(TALVORA_UTF8_COUNT_STEP);
#undef TALVORA_UTF8_COUNT_STEP
  if (!_mm256_testz_si256(error, error)) return kMalformed;
  return units;
}

// A block's terminators as a line kernel notes them: the bits of its terminators, of its
// continuation bytes and of its four-byte leads; where it starts; units less bytes before it.
struct BlockLines {
  std::uint64_t lines, cont, lead4;
  std::size_t base;
  std::ptrdiff_t shift;
};

// Each noted terminator with the units before it, counted from the block's bits below it.
__attribute__((target("popcnt,bmi"))) void appendLineEnds(const BlockLines* found, std::size_t count,
                                                          std::vector<Utf8LineEnd>& ends) {
  for (std::size_t k = 0; k < count; ++k) {
    const BlockLines& b = found[k];
    for (std::uint64_t lines = b.lines; lines != 0; lines &= lines - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(lines));
      const std::uint64_t below = (std::uint64_t{1} << bit) - 1;
      const std::ptrdiff_t within = __builtin_popcountll(b.lead4 & below) - __builtin_popcountll(b.cont & below);
      const std::size_t at = b.base + bit;
      ends.push_back({at, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + b.shift + within)});
    }
  }
}

// The same check, and every LF and CR with the units before it. Lines are some hundred
// bytes: a block holds a terminator or two, each counted from the block's bits below it.
// The blocks of a few kilobytes are checked first, their terminators noted in place, and
// only then appended: with no call in the vector loop its constants stay in registers.
__attribute__((target("avx2,popcnt,bmi"))) bool lineEndsAvx2(const unsigned char* p, std::size_t n,
                                                             std::vector<Utf8LineEnd>& ends) {
  TALVORA_UTF8_AVX2_TABLES;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  __m256i previous = zero;
  __m256i error = zero;
  // Units minus bytes before the block: four-byte leads less continuation bytes.
  std::ptrdiff_t shift = 0;
  constexpr std::size_t kSegmentBlocks = 128;
  BlockLines found[kSegmentBlocks + 1];
  std::size_t count = 0;
#define TALVORA_UTF8_LINE_BLOCK(v, before, mask, base)                                                       \
  do {                                                                                                       \
    unsigned cont = 0, lead4 = 0;                                                                            \
    if (_mm256_testz_si256(v, high)) {                                                                       \
      /* ASCII: malformed only right after a sequence cut short, at the end of the block before. */          \
      error = _mm256_or_si256(error, _mm256_subs_epu8(previous, incompleteMax));                             \
    } else {                                                                                                 \
      TALVORA_UTF8_CHECK_BLOCK(_mm256_, 256, v, before, cont, lead4);                                        \
      cont &= mask;                                                                                          \
      lead4 &= mask;                                                                                         \
    }                                                                                                        \
    const unsigned lines = mask & static_cast<unsigned>(_mm256_movemask_epi8(                                \
                                      _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr)))); \
    if (lines != 0) found[count++] = {lines, cont, lead4, (base), shift};                                    \
    shift += __builtin_popcount(lead4) - __builtin_popcount(cont);                                           \
  } while (false)
  std::size_t i = 0;
  for (;;) {
    count = 0;
    const std::size_t stop = std::min(n, i + kSegmentBlocks * 32);
    TALVORA_UTF8_AVX2_FULL_BLOCKS(TALVORA_UTF8_LINE_BLOCK, stop)
    const bool last = i + 32 > n;
    if (last) {
      TALVORA_UTF8_AVX2_LAST_BLOCK(TALVORA_UTF8_LINE_BLOCK);
    }
    appendLineEnds(found, count, ends);
    if (last) break;
  }
  return _mm256_testz_si256(error, error) != 0;
#undef TALVORA_UTF8_LINE_BLOCK
}

// GCC's AVX-512 intrinsics start from an undefined vector, which its flow analysis takes
// for an uninitialized one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The same kernels over 64-byte blocks. The 16 bytes before each lane: the block
// before's top lane, then this block's lower three. The last block is read masked, the
// bytes after the end as zeros (ASCII: a sequence cut by the end shows as too short).
alignas(64) constexpr unsigned char kIncompleteMax512[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

// The tables, once per lane.
alignas(64) constexpr char kByte1High512[64] = {TALVORA_UTF8_BYTE1_HIGH, TALVORA_UTF8_BYTE1_HIGH,
                                                TALVORA_UTF8_BYTE1_HIGH, TALVORA_UTF8_BYTE1_HIGH};
alignas(64) constexpr char kByte1Low512[64] = {TALVORA_UTF8_BYTE1_LOW, TALVORA_UTF8_BYTE1_LOW, TALVORA_UTF8_BYTE1_LOW,
                                               TALVORA_UTF8_BYTE1_LOW};
alignas(64) constexpr char kByte2High512[64] = {TALVORA_UTF8_BYTE2_HIGH, TALVORA_UTF8_BYTE2_HIGH,
                                                TALVORA_UTF8_BYTE2_HIGH, TALVORA_UTF8_BYTE2_HIGH};

#define TALVORA_UTF8_AVX512_TABLES                                           \
  const __m512i byte1High = _mm512_load_si512(kByte1High512);                \
  const __m512i byte1Low = _mm512_load_si512(kByte1Low512);                  \
  const __m512i byte2High = _mm512_load_si512(kByte2High512);                \
  const __m512i nibble = _mm512_set1_epi8(0x0F);                             \
  const __m512i third = _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80));    \
  const __m512i fourth = _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80));   \
  const __m512i high = _mm512_set1_epi8(static_cast<char>(0x80));            \
  const __m512i continuationEnd = _mm512_set1_epi8(static_cast<char>(0xC0)); \
  const __m512i fourByteLead = _mm512_set1_epi8(static_cast<char>(0xF0));    \
  const __m512i incompleteMax = _mm512_load_si512(kIncompleteMax512);        \
  __m512i previous = _mm512_setzero_si512();                                 \
  __m512i error = _mm512_setzero_si512()

// One block v (its new bytes the bits of mask) into error, cont and lead4; an ASCII block
// is malformed only right after a sequence cut short at the end of the block before.
#define TALVORA_UTF8_AVX512_CHECK(v, before, mask, cont, lead4)                  \
  do {                                                                           \
    if (_mm512_test_epi8_mask(v, high) == 0) {                                   \
      error = _mm512_or_si512(error, _mm512_subs_epu8(previous, incompleteMax)); \
    } else {                                                                     \
      TALVORA_UTF8_CHECK_PAIRS(_mm512_, 512, v, before);                         \
      cont = (mask)&_mm512_cmplt_epi8_mask(v, continuationEnd);                  \
      lead4 = (mask)&_mm512_cmpge_epu8_mask(v, fourByteLead);                    \
    }                                                                            \
  } while (false)

// Every block of p from i up to `stop` (the last one partial when `stop` is the end)
// through STEP(v, before, mask, base).
#define TALVORA_UTF8_AVX512_BLOCKS(STEP, stop)                                                  \
  for (; i < (stop); i += 64) {                                                                 \
    const std::size_t rest = (stop)-i;                                                          \
    const std::uint64_t mask = rest >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << rest) - 1; \
    const __m512i v = _mm512_maskz_loadu_epi8(mask, p + i);                                     \
    const __m512i before = _mm512_alignr_epi64(v, previous, 6);                                 \
    STEP(v, before, mask, i);                                                                   \
    previous = v;                                                                               \
  }

__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t lengthAvx512(const unsigned char* p,
                                                                            std::size_t n) noexcept {
  if (n < 64 && isAsciiShort(p, n)) return n;
  TALVORA_UTF8_AVX512_TABLES;
  std::size_t units = n;
#define TALVORA_UTF8_COUNT_STEP(v, before, mask, base)                                           \
  do {                                                                                           \
    (void)(base);                                                                                \
    std::uint64_t cont = 0, lead4 = 0;                                                           \
    TALVORA_UTF8_AVX512_CHECK(v, before, mask, cont, lead4);                                     \
    units += static_cast<std::size_t>(__builtin_popcountll(lead4)) - __builtin_popcountll(cont); \
  } while (false)
  std::size_t i = 0;
  TALVORA_UTF8_AVX512_BLOCKS(TALVORA_UTF8_COUNT_STEP, n)
#undef TALVORA_UTF8_COUNT_STEP
  error = _mm512_or_si512(error, _mm512_subs_epu8(previous, incompleteMax));
  if (_mm512_test_epi8_mask(error, error) != 0) return kMalformed;
  return units;
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi"))) bool lineEndsAvx512(const unsigned char* p, std::size_t n,
                                                                           std::vector<Utf8LineEnd>& ends) {
  TALVORA_UTF8_AVX512_TABLES;
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  std::ptrdiff_t shift = 0;
  constexpr std::size_t kSegmentBlocks = 64;
  BlockLines found[kSegmentBlocks];
  std::size_t count = 0;
#define TALVORA_UTF8_LINE_STEP(v, before, mask, base)                                                     \
  do {                                                                                                    \
    std::uint64_t cont = 0, lead4 = 0;                                                                    \
    TALVORA_UTF8_AVX512_CHECK(v, before, mask, cont, lead4);                                              \
    const std::uint64_t lines = (mask) & (_mm512_cmpeq_epi8_mask(v, lf) | _mm512_cmpeq_epi8_mask(v, cr)); \
    if (lines != 0) found[count++] = {lines, cont, lead4, (base), shift};                                 \
    shift += __builtin_popcountll(lead4) - __builtin_popcountll(cont);                                    \
  } while (false)
  for (std::size_t i = 0; i < n;) {
    count = 0;
    const std::size_t stop = std::min(n, i + kSegmentBlocks * 64);
    TALVORA_UTF8_AVX512_BLOCKS(TALVORA_UTF8_LINE_STEP, stop)
    appendLineEnds(found, count, ends);
  }
#undef TALVORA_UTF8_LINE_STEP
  error = _mm512_or_si512(error, _mm512_subs_epu8(previous, incompleteMax));
  return _mm512_test_epi8_mask(error, error) == 0;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef TALVORA_UTF8_AVX512_TABLES
#undef TALVORA_UTF8_AVX512_CHECK
#undef TALVORA_UTF8_AVX512_BLOCKS
#undef TALVORA_UTF8_CHECK_PAIRS
#undef TALVORA_UTF8_BEFORE
#undef TALVORA_UTF8_AVX2_TABLES
#undef TALVORA_UTF8_AVX2_TAIL
#undef TALVORA_UTF8_AVX2_EACH_BLOCK
#undef TALVORA_UTF8_AVX2_FULL_BLOCKS
#undef TALVORA_UTF8_AVX2_LAST_BLOCK
#undef TALVORA_UTF8_CHECK_BLOCK
#undef TALVORA_UTF8_COUNT_BLOCK
#undef TALVORA_UTF8_BYTE1_HIGH
#undef TALVORA_UTF8_BYTE1_LOW
#undef TALVORA_UTF8_BYTE2_HIGH
#endif

Kernel kernelFor(detail::Utf8Kernel kernel) noexcept {
  switch (kernel) {
#if defined(__x86_64__)
    case detail::Utf8Kernel::kAvx512: return lengthAvx512;
    case detail::Utf8Kernel::kAvx2: return lengthAvx2;
    case detail::Utf8Kernel::kSsse3: return lengthSsse3;
#endif
#if defined(__SSE2__)
    case detail::Utf8Kernel::kSse2: return lengthBytewise<true>;
#endif
    default: return lengthBytewise<false>;
  }
}

// Without the wide kernel: each line found with memchr, then checked and counted alone.
bool lineEndsEach(Kernel kernel, const unsigned char* p, std::size_t n, std::vector<Utf8LineEnd>& ends) {
  const auto next = [&](unsigned char c, std::size_t from) {
    const void* hit = from < n ? std::memchr(p + from, c, n - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) : n;
  };
  std::size_t lf = next('\n', 0);
  std::size_t cr = next('\r', 0);
  std::size_t units = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(lf, cr);
    const std::size_t line = kernel(p + start, end - start);
    if (line == kMalformed) return false;
    if (end == n) return true;
    units += line;
    ends.push_back({end, units});
    ++units;
    start = end + 1;
    if (lf == end) lf = next('\n', start);
    if (cr == end) cr = next('\r', start);
  }
}

bool lineEndsWith(detail::Utf8Kernel kernel, const unsigned char* p, std::size_t n, std::vector<Utf8LineEnd>& ends) {
#if defined(__x86_64__)
  if (kernel == detail::Utf8Kernel::kAvx512) return lineEndsAvx512(p, n, ends);
  if (kernel == detail::Utf8Kernel::kAvx2) return lineEndsAvx2(p, n, ends);
#endif
  return lineEndsEach(kernelFor(kernel), p, n, ends);
}

detail::Utf8Kernel widestKernel() noexcept {
  for (detail::Utf8Kernel kernel : {detail::Utf8Kernel::kAvx512, detail::Utf8Kernel::kAvx2, detail::Utf8Kernel::kSsse3,
                                    detail::Utf8Kernel::kSse2}) {
    if (detail::utf8KernelSupported(kernel)) return kernel;
  }
  return detail::Utf8Kernel::kScalar;
}

}  // namespace

namespace detail {

bool utf8KernelSupported(Utf8Kernel kernel) noexcept {
  switch (kernel) {
    case Utf8Kernel::kScalar: return true;
#if defined(__x86_64__)
    case Utf8Kernel::kAvx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case Utf8Kernel::kAvx2: return __builtin_cpu_supports("avx2");
    case Utf8Kernel::kSsse3: return __builtin_cpu_supports("ssse3");
#endif
#if defined(__SSE2__)
    case Utf8Kernel::kSse2: return true;
#endif
    default: return false;
  }
}

std::optional<std::size_t> validUtf16LengthWith(Utf8Kernel kernel, std::string_view text) noexcept {
  const std::size_t units = kernelFor(kernel)(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (units == kMalformed) return std::nullopt;
  return units;
}

}  // namespace detail

bool detail::findUtf8LineEndsWith(Utf8Kernel kernel, std::string_view text, std::vector<Utf8LineEnd>& ends) {
  return lineEndsWith(kernel, reinterpret_cast<const unsigned char*>(text.data()), text.size(), ends);
}

bool findUtf8LineEnds(std::string_view text, std::vector<Utf8LineEnd>& ends) {
  static const detail::Utf8Kernel kernel = widestKernel();
  return lineEndsWith(kernel, reinterpret_cast<const unsigned char*>(text.data()), text.size(), ends);
}

std::size_t detail::utf16LengthOrMalformed(std::string_view text) noexcept {
  static const Kernel kernel = kernelFor(widestKernel());
  return kernel(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The kernels count while they check: slower than a bare check on long text, but far
// cheaper than parsing what they check, and no library to load at start for it.
bool isValidUtf8(std::string_view text) noexcept { return detail::utf16LengthOrMalformed(text) != kMalformed; }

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
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(writeUtf8(bytes, cp) - bytes));
}

}  // namespace talvora::platform::text
