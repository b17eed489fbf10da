#pragma once
// Lazy-list items for rows whose ids the service may repeat: each row's key is its id
// tagged by how many rows with that id came before it, so every row shows and keeps its
// own state.

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/runtime/composer.hpp"

namespace talvora::shared::ios {

// One key per item. idOf names a member, or returns a reference or a view into the item:
// a text made for the call would be gone before the key is made.
template <class T, class IdOf>
std::vector<std::uint64_t> occurrenceKeys(const std::vector<T>& items, IdOf idOf) {
  using Id = std::invoke_result_t<IdOf&, const T&>;
  static_assert(std::is_lvalue_reference_v<Id> || std::is_same_v<Id, std::string_view>,
                "the id must live in the item, not in a temporary");
  std::unordered_map<std::string_view, std::uint64_t> seen;
  std::vector<std::uint64_t> keys;
  keys.reserve(items.size());
  for (const T& item : items) {
    const std::string_view id = std::invoke(idOf, item);
    keys.push_back(ui::hashCombine(ui::hashText(id), seen[id]++));
  }
  return keys;
}

// One keyed item per element, in order; content gets the element. The elements must
// outlive the list's call.
template <class T, class IdOf, class ItemFn>
void keyedItems(ui::LazyListScope& scope, const std::vector<T>& items, IdOf idOf, ItemFn content) {
  const std::vector<std::uint64_t> keys = occurrenceKeys(items, idOf);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const T* item = &items[i];
    scope.item(keys[i], [content, item] { content(*item); });
  }
}

}  // namespace talvora::shared::ios
