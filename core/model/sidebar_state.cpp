/*
 * Decides whether a mystery is solved and how many of its clues count as found.
 */
#include "core/model/sidebar_state.hpp"

#include <algorithm>
#include <limits>

namespace talvora::core::model {

std::int32_t MysteryDto::effectiveCluesFound() const {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  const auto entries = static_cast<std::int32_t>(std::min(clues.size(), kMax));
  return std::max(cluesFound, entries);
}

bool MysteryDto::isSolved() const {
  if (solved) return true;
  if (status == "solved") return true;
  // Without this, a mystery with 0 total and 0 found would pass 0 >= 0.
  if (totalClues < 1) return false;
  return effectiveCluesFound() >= totalClues;
}

}  // namespace talvora::core::model
