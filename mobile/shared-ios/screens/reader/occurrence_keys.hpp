#pragma once
// Keys for the rows of a lazy list whose ids the service may repeat: each row's key is its
// id tagged by how many rows with that id came before it, so no two rows share a key and
// each keeps its own state when rows move.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::shared::ios::detail {

std::vector<std::uint64_t> occurrenceKeys(const std::vector<std::string_view>& ids);

template <class T>
std::vector<std::uint64_t> occurrenceKeysOf(const std::vector<T>& rows, std::string T::*id) {
  std::vector<std::string_view> ids;
  ids.reserve(rows.size());
  for (const T& row : rows) ids.emplace_back(row.*id);
  return occurrenceKeys(ids);
}

}  // namespace talvora::shared::ios::detail
