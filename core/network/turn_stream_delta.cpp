#include "core/network/turn_stream_delta.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/json/json_parser.hpp"

namespace talvora::core::network {

namespace {

// The record's members, in the order a delta usually writes them.
enum Member : unsigned {
  kBlockIndex,
  kBlockId,
  kType,
  kText,
  kSpeaker,
  kSpeakerId,
  kEmotion,
  kBlockComplete,
  kNoMember,
};

constexpr std::string_view kNames[] = {"block_index", "block_id",   "type",    "text",
                                       "speaker",     "speaker_id", "emotion", "block_complete"};

// n bytes alike, 4 <= n <= 16: two loads a side, overlapping where n is short.
bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n >= 8) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  std::uint32_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 4);
  std::memcpy(&b0, b, 4);
  std::memcpy(&a1, a + n - 4, 4);
  std::memcpy(&b1, b + n - 4, 4);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// The member a key names: the keys differ in (2 * size + second byte) % 16.
Member memberOf(std::string_view key) noexcept {
  static constexpr Member kByHash[16] = {
      kNoMember,      kType,     kBlockIndex, kNoMember, kSpeakerId, kNoMember, kNoMember, kNoMember,
      kBlockComplete, kNoMember, kNoMember,   kEmotion,  kBlockId,   kText,     kSpeaker,  kNoMember,
  };
  if (key.size() < 4 || key.size() > 14) return kNoMember;
  const Member member = kByHash[(2 * key.size() + static_cast<unsigned char>(key[1])) % 16];
  if (member == kNoMember) return kNoMember;
  const std::string_view name = kNames[member];
  return name.size() == key.size() && sameBytes(key.data(), name.data(), name.size()) ? member : kNoMember;
}

bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of a delta, read in place. Every reading returns false where the text is not
// the usual shape of a delta (the caller then goes the general way); the text is valid
// UTF-8.
class DeltaReader {
 public:
  explicit DeltaReader(std::string_view text) noexcept : p_(text.data()), end_(text.data() + text.size()) {}

  void skipSpace() noexcept {
    while (p_ != end_ && isSpace(*p_)) ++p_;
  }
  bool take(char c) noexcept {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool atEnd() const noexcept { return p_ == end_; }
  bool startsWith(char c) const noexcept { return p_ != end_ && *p_ == c; }

  bool word(std::string_view w) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return true;
  }

  // The key `name` from its opening quote.
  bool keyIs(std::string_view name) noexcept {
    const std::size_t n = name.size();
    if (static_cast<std::size_t>(end_ - p_) < n + 2 || p_[0] != '"' || p_[n + 1] != '"' ||
        !sameBytes(p_ + 1, name.data(), n)) {
      return false;
    }
    p_ += n + 2;
    return true;
  }

  // A key from its opening quote, without escapes.
  bool key(std::string_view& out) noexcept {
    if (!take('"')) return false;
    const char* stop = special(p_);
    if (stop == end_ || *stop != '"') return false;
    out = std::string_view(p_, static_cast<std::size_t>(stop - p_));
    p_ = stop + 1;
    return true;
  }

  // A string from its opening quote, unescaped into out.
  bool string(std::string& out) {
    if (!take('"')) return false;
    const char* stop = special(p_);
    if (stop != end_ && *stop == '"') {
      out.assign(p_, static_cast<std::size_t>(stop - p_));
      p_ = stop + 1;
      return true;
    }
    out.clear();
    for (;;) {
      if (stop == end_ || static_cast<unsigned char>(*stop) < 0x20) return false;
      out.append(p_, static_cast<std::size_t>(stop - p_));
      p_ = stop;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (!escape(out)) return false;
      stop = special(p_);
    }
  }

  // A non-negative integer literal within 32 bits: no sign, fraction or exponent.
  bool index(std::int32_t& out) noexcept {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    std::int64_t value = *p_++ - '0';
    if (value == 0) {
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return false;  // a leading zero
    } else {
      for (int digits = 1; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++digits) {
        if (digits == 10) return false;
        value = value * 10 + (*p_++ - '0');
      }
      if (value > INT32_MAX) return false;
    }
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = static_cast<std::int32_t>(value);
    return true;
  }

 private:
  // The first quote, backslash or control character from p on, else end_.
  const char* special(const char* p) const noexcept {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    for (; end_ - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                       _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
      if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p != end_; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
    }
    return end_;
  }

  // One escape from its backslash, appended as UTF-8; a lone surrogate is not read.
  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    const char c = p_[1];
    p_ += 2;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    char bytes[4];
    std::size_t n = 0;
    if (cp < 0x80) {
      bytes[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
      bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.append(bytes, n);
    return true;
  }

  bool hex4(std::uint32_t& out) noexcept {
    if (end_ - p_ < 4) return false;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(p_[i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    p_ += 4;
    out = value;
    return true;
  }

  const char* p_;
  const char* end_;
};

// A text member: a string, or null for its initial value.
bool readText(DeltaReader& in, std::string& out, std::string_view initial) {
  if (in.startsWith('n')) {
    if (!in.word("null")) return false;
    out.assign(initial);
    return true;
  }
  return in.string(out);
}

// An optional text member: null leaves it out.
bool readOptionalText(DeltaReader& in, std::optional<std::string>& out) {
  if (in.startsWith('n')) {
    if (!in.word("null")) return false;
    out.reset();
    return true;
  }
  return in.string(out ? *out : out.emplace());
}

// What a new record holds: null members and members left out take these.
const TurnStreamDelta kFresh;

bool readMember(DeltaReader& in, Member member, TurnStreamDelta& out) {
  switch (member) {
    case kBlockIndex:
      if (in.startsWith('n')) {
        if (!in.word("null")) return false;
        out.blockIndex = kFresh.blockIndex;
        return true;
      }
      return in.index(out.blockIndex);
    case kBlockId: return readText(in, out.blockId, kFresh.blockId);
    case kType: return readText(in, out.type, kFresh.type);
    case kText: return readText(in, out.text, kFresh.text);
    case kSpeaker: return readOptionalText(in, out.speaker);
    case kSpeakerId: return readOptionalText(in, out.speakerId);
    case kEmotion: return readOptionalText(in, out.emotion);
    case kBlockComplete:
      if (in.word("true")) {
        out.blockComplete = true;
      } else if (in.word("false")) {
        out.blockComplete = false;
      } else if (in.word("null")) {
        out.blockComplete = kFresh.blockComplete;
      } else {
        return false;
      }
      return true;
    case kNoMember: break;
  }
  return false;
}

}  // namespace

bool readDeltaText(std::string_view text, TurnStreamDelta& out) {
  if (text.size() > platform::json::ParseOptions{}.maxBytes) return false;
  DeltaReader in(text);
  in.skipSpace();
  if (!in.take('{')) return false;
  in.skipSpace();
  unsigned seen = 0;
  if (!in.take('}')) {
    // Keys are looked for in the record's order first, the order a writer of it keeps.
    unsigned guess = kBlockIndex;
    for (;;) {
      Member member = kNoMember;
      if (guess < kNoMember && in.keyIs(kNames[guess])) {
        member = static_cast<Member>(guess);
      } else {
        std::string_view key;
        if (!in.key(key)) return false;
        member = memberOf(key);
      }
      if (member == kNoMember || (seen >> member & 1) != 0) return false;
      seen |= 1u << member;
      guess = member + 1;
      in.skipSpace();
      if (!in.take(':')) return false;
      in.skipSpace();
      if (!readMember(in, member, out)) return false;
      in.skipSpace();
      if (in.take('}')) break;
      if (!in.take(',')) return false;
      in.skipSpace();
    }
  }
  in.skipSpace();
  if (!in.atEnd()) return false;
  // A member left out takes its initial value, as a new record has it.
  if ((seen & (1u << kBlockIndex)) == 0) out.blockIndex = kFresh.blockIndex;
  if ((seen & (1u << kBlockId)) == 0) out.blockId.assign(kFresh.blockId);
  if ((seen & (1u << kType)) == 0) out.type.assign(kFresh.type);
  if ((seen & (1u << kText)) == 0) out.text.assign(kFresh.text);
  if ((seen & (1u << kSpeaker)) == 0) out.speaker.reset();
  if ((seen & (1u << kSpeakerId)) == 0) out.speakerId.reset();
  if ((seen & (1u << kEmotion)) == 0) out.emotion.reset();
  if ((seen & (1u << kBlockComplete)) == 0) out.blockComplete = kFresh.blockComplete;
  return true;
}

}  // namespace talvora::core::network
