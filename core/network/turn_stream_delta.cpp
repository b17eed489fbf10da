#include "core/network/turn_stream_delta.hpp"

#include <cstddef>
#include <cstdint>

#include "platform/json/json_parser.hpp"
#include "platform/json/json_scanner.hpp"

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

using platform::json::JsonScanner;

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
  return name.size() == key.size() && JsonScanner::sameBytes(key.data(), name.data(), name.size()) ? member : kNoMember;
}

// A key, written without escapes.
bool readKey(JsonScanner& in, std::string_view& key) noexcept {
  bool escaped = false;
  return in.string(key, escaped) && !escaped;
}

// The index: a non-negative integer literal within 32 bits, with no sign, fraction or
// exponent.
bool readIndex(JsonScanner& in, std::int32_t& out) noexcept {
  std::int64_t value = 0;
  if (in.peek('-') || !in.integer(value) || value > INT32_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// A text member: a string, or null for its initial value.
bool readText(JsonScanner& in, std::string& out, std::string_view initial) {
  if (in.peek('n')) {
    if (!in.literal("null")) return false;
    out.assign(initial);
    return true;
  }
  return in.string(out);
}

// An optional text member: null leaves it out.
bool readOptionalText(JsonScanner& in, std::optional<std::string>& out) {
  if (in.peek('n')) {
    if (!in.literal("null")) return false;
    out.reset();
    return true;
  }
  return in.string(out ? *out : out.emplace());
}

// What a new record holds: null members and members left out take these.
const TurnStreamDelta kFresh;

bool readMember(JsonScanner& in, Member member, TurnStreamDelta& out) {
  switch (member) {
    case kBlockIndex:
      if (in.peek('n')) {
        if (!in.literal("null")) return false;
        out.blockIndex = kFresh.blockIndex;
        return true;
      }
      return readIndex(in, out.blockIndex);
    case kBlockId: return readText(in, out.blockId, kFresh.blockId);
    case kType: return readText(in, out.type, kFresh.type);
    case kText: return readText(in, out.text, kFresh.text);
    case kSpeaker: return readOptionalText(in, out.speaker);
    case kSpeakerId: return readOptionalText(in, out.speakerId);
    case kEmotion: return readOptionalText(in, out.emotion);
    case kBlockComplete:
      if (in.literal("true")) {
        out.blockComplete = true;
      } else if (in.literal("false")) {
        out.blockComplete = false;
      } else if (in.literal("null")) {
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
  JsonScanner in(text);
  in.skipWhiteSpace();
  if (!in.take('{')) return false;
  in.skipWhiteSpace();
  unsigned seen = 0;
  if (!in.take('}')) {
    // Keys are looked for in the record's order first, the order a writer of it keeps.
    unsigned guess = kBlockIndex;
    for (;;) {
      Member member = kNoMember;
      if (guess < kNoMember && in.quoted(kNames[guess])) {
        member = static_cast<Member>(guess);
      } else {
        std::string_view key;
        if (!readKey(in, key)) return false;
        member = memberOf(key);
      }
      if (member == kNoMember || (seen >> member & 1) != 0) return false;
      seen |= 1u << member;
      guess = member + 1;
      in.skipWhiteSpace();
      if (!in.take(':')) return false;
      in.skipWhiteSpace();
      if (!readMember(in, member, out)) return false;
      in.skipWhiteSpace();
      if (in.take('}')) break;
      if (!in.take(',')) return false;
      in.skipWhiteSpace();
    }
  }
  in.skipWhiteSpace();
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
