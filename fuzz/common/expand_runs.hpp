#pragma once
// Lets small fuzz inputs reach large limits: the byte 0xFE (never part of UTF-8), then
// one byte choosing a unit, then `countBytes` bytes of a big-endian count, becomes that
// many copies of the unit. A marker too close to the end stays as it is.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace talvora::fuzz {

inline std::string expandRuns(std::string_view in, std::span<const std::string_view> units, std::size_t countBytes,
                              std::size_t maxRun, std::size_t maxTotal) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (static_cast<unsigned char>(in[i]) != 0xFE || i + 1 + countBytes >= in.size()) {
      out += in[i];
      continue;
    }
    const std::string_view unit = units[static_cast<unsigned char>(in[i + 1]) % units.size()];
    std::size_t n = 0;
    for (std::size_t k = 0; k < countBytes; ++k) n = n << 8 | static_cast<unsigned char>(in[i + 2 + k]);
    n = std::min(n, maxRun);
    if (out.size() + n * unit.size() > maxTotal) n = 0;
    // Doubling copies: a run of millions costs a few dozen appends.
    const std::size_t start = out.size();
    if (n > 0) out += unit;
    while (out.size() - start < n * unit.size()) {
      const std::size_t have = out.size() - start;
      out.append(out, start, std::min(have, n * unit.size() - have));
    }
    i += 1 + countBytes;
  }
  return out;
}

}  // namespace talvora::fuzz
