/*
 * Draws repeatable pseudo-random floats for one node. The constructor mixes the seed with the id's
 * hash into a non-zero state, and each draw advances that state, so results depend on the order of
 * calls.
 */
#include "feature/session/scene/component_random.hpp"

#include "platform/text/utf8.hpp"

namespace talvora::feature::session {

std::uint32_t ComponentRandom::idHash(std::string_view id) {
  std::uint32_t h = 0;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const auto decoded = platform::text::decodeUtf8At(id, pos);
    char32_t cp = decoded.cp;
    // Hashed as a surrogate pair to match UTF-16 strings: U+1F600 adds D83D, then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      h = 31 * h + static_cast<std::uint32_t>(0xD800 + (cp >> 10));
      h = 31 * h + static_cast<std::uint32_t>(0xDC00 + (cp & 0x3FF));
    } else {
      h = 31 * h + static_cast<std::uint32_t>(cp);
    }
    pos += decoded.bytes;
  }
  return h;
}

ComponentRandom::ComponentRandom(std::uint64_t seed, std::string_view nodeId) {
  // Folding lets both halves of the seed matter.
  const auto folded = static_cast<std::uint32_t>(seed) ^ static_cast<std::uint32_t>(seed >> 32);
  state_ = folded ^ idHash(nodeId);
  if (state_ == 0) state_ = 1;
}

float ComponentRandom::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<float>(static_cast<double>(state_) / 4294967296.0);
}

}  // namespace talvora::feature::session
