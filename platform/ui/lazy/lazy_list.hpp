#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <type_traits>
#include <vector>

#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/lazy/lazy_list_state.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

// Collects the items of a lazy list while its content function runs; only the items on
// screen are composed afterwards. Item content runs later in the same call, so it may
// capture by reference what outlives the list's call.
class LazyListScope {
 public:
  struct Item {
    std::uint64_t key = 0;
    bool keyed = false;
    std::function<void()> content;
  };

  void item(std::function<void()> content) { items_.push_back({0, false, std::move(content)}); }
  template <class K>
  void item(const K& key, std::function<void()> content) {
    items_.push_back({keyHash(key), true, std::move(content)});
  }
  // One item per element; keyOf(element) gives the item's key. Duplicate keys are allowed
  // (their state is matched by position) but each element still shows.
  template <class T, class KeyFn, class ItemFn>
  void items(const std::vector<T>& elements, KeyFn keyOf, ItemFn content) {
    for (const T& e : elements) {
      const T* p = &e;
      items_.push_back({keyHash(keyOf(e)), true, [content, p] { content(*p); }});
    }
  }
  // Items point into elements: it must outlive the list's call, so no temporaries.
  template <class T, class KeyFn, class ItemFn>
  void items(const std::vector<T>&& elements, KeyFn keyOf, ItemFn content) = delete;
  // count items without keys; content gets the index.
  void items(int count, std::function<void(int)> content) {
    for (int i = 0; i < count; ++i) items_.push_back({0, false, [content, i] { content(i); }});
  }

  std::vector<Item>& collected() { return items_; }

 private:
  std::vector<Item> items_;
};

struct LazyColumnParams {
  Modifier modifier;
  LazyListState* state = nullptr;  // remembered at the call site when none
  PaddingValues contentPadding;
  Dp spacing{0};
  HorizontalAlignment horizontalAlignment = HorizontalAlignment::Start();
  bool userScrollEnabled = true;
};
struct LazyRowParams {
  Modifier modifier;
  LazyListState* state = nullptr;
  PaddingValues contentPadding;
  Dp spacing{0};
  VerticalAlignment verticalAlignment = VerticalAlignment::Top();
  bool userScrollEnabled = true;
};

// Scrolling lists that compose only the items in their viewport (and the content
// padding). A list keeps the first visible item's place when items are appended, and
// follows that item by its key when items are inserted before it.
void LazyColumn(LazyColumnParams params, FunctionRef<void(LazyListScope&)> content,
                std::source_location loc = std::source_location::current());
void LazyRow(LazyRowParams params, FunctionRef<void(LazyListScope&)> content,
             std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
