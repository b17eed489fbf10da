/*
 * Turns ids that may repeat into row keys in one pass, counting the earlier rows with the same id.
 */
#include "mobile/shared-ios/screens/reader/occurrence_keys.hpp"

#include <unordered_map>

#include "platform/ui/runtime/composer.hpp"

namespace talvora::shared::ios::detail {

std::vector<std::uint64_t> occurrenceKeys(const std::vector<std::string_view>& ids) {
  std::unordered_map<std::string_view, std::uint64_t> seen;
  seen.reserve(ids.size());
  std::vector<std::uint64_t> keys;
  keys.reserve(ids.size());
  for (std::string_view id : ids) {
    // A new id starts at zero: the ids a, b, a get the counts 0, 0, 1.
    const std::uint64_t earlier = seen[id]++;
    keys.push_back(ui::hashCombine(ui::hashText(id), earlier));
  }
  return keys;
}

}  // namespace talvora::shared::ios::detail
