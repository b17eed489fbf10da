#include "platform/json/detail/json_tree_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TALVORA_JSON_X86 1
#endif

#include "platform/json/json_scanner.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::platform::json::detail {

namespace {

// A container being read: where its own node goes among the slots, and the state of the
// container around it (whether an object, and two bits of each of its keys' hash, so that
// objects whose keys certainly differ skip the duplicate merge).
struct Frame {
  std::uint32_t slot;
  bool object;
  bool maybeRepeated;
  std::uint64_t keyBits;
};

// Values wait in slots (shaped as members, so an object's move into the arena is one
// copy) until their container closes. The slots and frames are kept per thread between
// parses, so a parse allocates only its document.
struct Scratch {
  std::vector<Member> slots;
  std::vector<Frame> frames;
};

thread_local Scratch tScratch;

// Beyond this, a parse gives its slots back (a large document's do not stay for good).
constexpr std::size_t kKeptSlots = std::size_t{1} << 16;

// Two bits among 64 for a key, from its text in the source.
[[gnu::always_inline]] inline std::uint64_t keyBitsOf(const char* key, std::uint32_t size) noexcept {
  std::uint32_t h = size;
  if (size != 0) h ^= static_cast<unsigned char>(key[0]) << 8 ^ static_cast<unsigned char>(key[size - 1]) << 16;
  h *= 0x9E3779B1u;
  return std::uint64_t{1} << (h >> 26) | std::uint64_t{1} << (h >> 20 & 63);
}

// The raw bytes of one string. Outside strings the reader takes ASCII alone, and a string's
// quotes are ASCII, so the text is valid UTF-8 exactly when each string is: checked here, as
// the strings are read, the text is not gone through a second time.
inline bool isUtf8(const char* begin, const char* end) noexcept {
  return text::isValidUtf8(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

[[gnu::always_inline]] inline bool isWord(const char* p, const char* end, const char (&word)[5]) noexcept {
  return end - p >= 4 && std::memcmp(p, word, 4) == 0;
}

// Room for a node array below `floor`, above `textCeiling` (the most the text can yet
// reach); else in a chunk of its own.
[[gnu::always_inline]] inline void* nodeSpace(Arena& arena, std::uintptr_t& floor, const char* block,
                                              const char* textCeiling, std::size_t bytes) {
  const std::uintptr_t at = (floor - bytes) & ~std::uintptr_t{alignof(Member) - 1};
  if (bytes > floor - reinterpret_cast<std::uintptr_t>(block) || at < reinterpret_cast<std::uintptr_t>(textCeiling)) {
    return arena.allocate(bytes, alignof(Member));
  }
  floor = at;
  return reinterpret_cast<void*>(at);
}

// At a string's first quote, backslash or control byte: true when the string ends there,
// with p past the closing quote, or null for a control byte or a malformed escape; false
// after an escape, with p past it.
[[gnu::always_inline]] inline bool stopAt(const char*& p, const char* end, char*& out, bool quote) noexcept {
  if (quote) {
    ++p;
    return true;
  }
  p = *p == '\\' ? decodeEscape(p + 1, end, out) : nullptr;
  return p == nullptr;
}

// Slots and frames grow by doubling; the pointer into them is refreshed after a growth.
template <class T>
std::size_t grow(std::vector<T>& v, T*& data) {
  v.resize(v.size() * 2);
  data = v.data();
  return v.size();
}

}  // namespace

// A string's content from just after its opening quote: written at `out` (unescaped),
// which moves past it; returns the position after the closing quote, or nullptr where the
// string is malformed (its UTF-8 too, when checked) or the text ends. Every kernel writes at
// most 32 bytes beyond what it reads, and never more content than it reads.
//
// Most strings are short and plain ASCII, ended within the kernel's first block: those are
// read inline. The rest go out of line (copyStringRest), which keeps the reader's own loop
// small; its loop (copyStringLoop) sets `high` nonzero when the string may hold a byte beyond
// ASCII (the last bytes of the text count as such), whose UTF-8 is then checked.

// Where a string read out of line ended, and its content.
struct Copied {
  const char* p;
  char* out;
};

namespace scalar {
namespace {

inline const char* copyStringBytewise(const char* p, const char* end, char*& out, std::uint64_t& high) noexcept {
  high = 1;
  char* o = out;
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out = o;
      return p + 1;
    }
    if (c == '\\') {
      p = decodeEscape(p + 1, end, o);
      if (p == nullptr) return nullptr;
    } else if (c < 0x20) {
      return nullptr;
    } else {
      *o++ = static_cast<char>(c);
      ++p;
    }
  }
  return nullptr;
}

// Eight bytes at a time: the lowest flagged byte of each test is exact (a borrow only
// runs upwards), so the lowest flag of all is the first quote, backslash or control byte.
inline const char* copyStringLoop(const char* p, const char* end, char*& out, std::uint64_t& high) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    char* o = out;
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      std::memcpy(o, &x, 8);
      const std::uint64_t stop = swar::stringStops(x);
      high |= x & swar::kHigh & (stop ^ (stop - 1));  // the bytes up to the first stop
      if (stop == 0) [[likely]] {
        p += 8;
        o += 8;
        continue;
      }
      const int i = std::countr_zero(stop) / 8;
      p += i;
      o += i;
      if (stopAt(p, end, o, *p == '"')) {
        out = o;
        return p;
      }
    }
    out = o;
  }
  return copyStringBytewise(p, end, out, high);
}

[[gnu::noinline]] Copied copyStringRest(const char* p, const char* end, char* out, bool checkUtf8) noexcept;

[[gnu::always_inline]] inline const char* copyString(const char* p, const char* end, char*& out,
                                                     bool checkUtf8) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    if (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      std::memcpy(out, &x, 8);
      const std::uint64_t quotes = swar::bytesEqual(x, '"');
      const std::uint64_t stop = quotes | ((swar::escapeAndControlBits(x) | x) & swar::kHigh);
      // Ended at a quote, with nothing to unescape or check before it.
      if ((quotes & stop & (~stop + 1)) != 0) {
        const int i = std::countr_zero(stop) / 8;
        out += i;
        return p + i + 1;
      }
    }
  }
  const Copied rest = copyStringRest(p, end, out, checkUtf8);
  out = rest.out;
  return rest.p;
}

inline void copySlots(Member* to, const Member* from, std::size_t n) noexcept {
  std::memcpy(static_cast<void*>(to), from, n * sizeof(Member));
}

#include "platform/json/detail/json_tree_reader.ipp"

}  // namespace
}  // namespace scalar

#if defined(TALVORA_JSON_X86)
// The same reader again, compiled for AVX2 throughout.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi")
#endif

namespace avx2 {

// The bytes a string stops at, each 32 times, in memory that the compares take as
// operands. Not const: the compiler would fold a constant's bytes and build them again in
// registers for every string.
struct alignas(32) Stops {
  char quotes[32];
  char backslashes[32];
  char controlMax[32];
};
constinit Stops gStops = [] {
  Stops s{};
  for (int i = 0; i < 32; ++i) {
    s.quotes[i] = '"';
    s.backslashes[i] = '\\';
    s.controlMax[i] = 0x1F;
  }
  return s;
}();

namespace {

[[gnu::always_inline]] inline __m256i load(const char (&bytes)[32]) noexcept {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Backslashes and control bytes among 32: with the quotes, where a string's plain run stops.
[[gnu::always_inline]] inline std::uint32_t escapesAndControls(__m256i v, const Stops& stops) noexcept {
  const __m256i control = load(stops.controlMax);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_cmpeq_epi8(v, load(stops.backslashes)), _mm256_cmpeq_epi8(_mm256_max_epu8(v, control), control))));
}

inline const char* copyStringLoop(const char* p, const char* end, char*& out, std::uint64_t& high) noexcept {
  const Stops* stops = &gStops;
  char* o = out;
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
    // The end of the string comes from the quotes alone, the shortest way from the load to
    // the next position; backslashes and control bytes only decide the branch.
    const auto quotes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, load(stops->quotes))));
    const std::uint32_t other = escapesAndControls(v, *stops);
    // Every bit up to the first quote (all of them when there is none).
    const std::uint32_t upToQuote = quotes ^ (quotes - 1);
    high |= static_cast<std::uint32_t>(_mm256_movemask_epi8(v)) & upToQuote;
    if ((other & upToQuote) == 0) {
      if (quotes == 0) {
        p += 32;
        o += 32;
        continue;
      }
      const int i = std::countr_zero(quotes);
      out = o + i;
      return p + i + 1;
    }
    const int i = std::countr_zero(other);
    p += i;
    o += i;
    if (stopAt(p, end, o, false)) return nullptr;
  }
  out = o;
  return scalar::copyStringLoop(p, end, out, high);
}

[[gnu::noinline]] Copied copyStringRest(const char* p, const char* end, char* out, bool checkUtf8) noexcept;

[[gnu::always_inline]] inline const char* copyString(const char* p, const char* end, char*& out,
                                                     bool checkUtf8) noexcept {
  if (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const auto quotes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, load(gStops.quotes))));
    // Backslashes, control bytes and bytes beyond ASCII send the string out of line.
    const std::uint32_t other = escapesAndControls(v, gStops) | static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    if (quotes != 0 && (other & (quotes ^ (quotes - 1))) == 0) {
      const int i = std::countr_zero(quotes);
      out += i;
      return p + i + 1;
    }
  }
  const Copied rest = copyStringRest(p, end, out, checkUtf8);
  out = rest.out;
  return rest.p;
}

// Objects are small: a member a step beats a call.
inline void copySlots(Member* to, const Member* from, std::size_t n) noexcept {
  static_assert(sizeof(Member) == sizeof(__m256i));
  for (std::size_t i = 0; i < n; ++i) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  }
}

#include "platform/json/detail/json_tree_reader.ipp"

}  // namespace
}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

bool jsonKernelSupported(JsonKernel kernel) noexcept {
  switch (kernel) {
    case JsonKernel::kScalar: return true;
    case JsonKernel::kAvx2:
#if defined(TALVORA_JSON_X86)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
      return false;
#endif
  }
  return false;
}

JsonKernel widestJsonKernel() noexcept {
  static const JsonKernel kernel = jsonKernelSupported(JsonKernel::kAvx2) ? JsonKernel::kAvx2 : JsonKernel::kScalar;
  return kernel;
}

bool readTree(Document& doc, std::string_view text, std::size_t maxDepth, JsonKernel kernel, bool utf8Checked) {
#if defined(TALVORA_JSON_X86)
  if (kernel == JsonKernel::kAvx2) {
    return utf8Checked ? avx2::read<false>(doc.arena, text, maxDepth, doc.root)
                       : avx2::read<true>(doc.arena, text, maxDepth, doc.root);
  }
#endif
  (void)kernel;
  return utf8Checked ? scalar::read<false>(doc.arena, text, maxDepth, doc.root)
                     : scalar::read<true>(doc.arena, text, maxDepth, doc.root);
}

}  // namespace talvora::platform::json::detail
