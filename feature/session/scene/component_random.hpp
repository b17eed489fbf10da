#pragma once
// The small generator that gives a procedural node its variety: seeded from the scene
// seed and the node id only, so the same inputs always draw the same shapes. Inside
// the module only.

#include <cstdint>
#include <string_view>

namespace talvora::feature::session {

class ComponentRandom {
 public:
  // (low 32 bits ^ high 32 bits of the seed) ^ the id's 31-multiplier hash over UTF-16
  // code units; 1 instead of 0, which xorshift never leaves.
  ComponentRandom(std::uint64_t seed, std::string_view nodeId);

  std::uint32_t state() const { return state_; }

  // xorshift 13/17/5; the new state / 2^32 in double, then the nearest float (may be 1).
  float next();

  // The 32-bit string hash of the id's UTF-16 code units.
  static std::uint32_t idHash(std::string_view id);

 private:
  std::uint32_t state_;
};

}  // namespace talvora::feature::session
