#pragma once
// Lazy-list items for rows whose ids the service may repeat: each row's key is its id
// tagged by how many rows with that id came before it, so every row shows and keeps its
// own state.

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/runtime/composer.hpp"

namespace talvora::shared::ios {

// One key per item. idOf names a member, or returns a reference or a view into the item:
// a text made for the call would be gone before the key is made. A key depends on the rows
// before it, so all are made at once: one hash per row and one table, no allocation per row.
template <class T, class IdOf>
std::vector<std::uint64_t> occurrenceKeys(const std::vector<T>& items, IdOf idOf) {
  using Id = std::invoke_result_t<IdOf&, const T&>;
  static_assert(std::is_lvalue_reference_v<Id> || std::is_same_v<Id, std::string_view>,
                "the id must live in the item, not in a temporary");
  std::vector<std::uint64_t> keys;
  keys.reserve(items.size());
  // Open addressing over the ids' hashes: how many rows with each came before.
  std::size_t slots = 16;
  while (slots < items.size() * 2) slots *= 2;
  struct Seen {
    std::uint64_t hash = 0;
    std::uint64_t count = 0;  // 0: a free slot
  };
  std::vector<Seen> seen(slots);
  for (const T& item : items) {
    const std::uint64_t h = ui::hashText(std::string_view(std::invoke(idOf, item)));
    std::size_t at = static_cast<std::size_t>(h) & (slots - 1);
    while (seen[at].count != 0 && seen[at].hash != h) at = (at + 1) & (slots - 1);
    keys.push_back(ui::hashCombine(h, seen[at].count));
    seen[at].hash = h;
    ++seen[at].count;
  }
  return keys;
}

// One keyed item per element, in order; content gets the element. The elements must
// outlive the list's call.
template <class T, class IdOf, class ItemFn>
void keyedItems(ui::LazyListScope& scope, const std::vector<T>& items, IdOf idOf, ItemFn content) {
  const T* data = items.data();
  scope.items(
      static_cast<int>(items.size()),
      [keys = occurrenceKeys(items, idOf)](int i) { return keys[static_cast<std::size_t>(i)]; },
      [data, content = std::move(content)](int i) { content(data[i]); });
}

}  // namespace talvora::shared::ios
