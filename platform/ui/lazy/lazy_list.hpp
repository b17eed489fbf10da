#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <source_location>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/lazy/lazy_list_state.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

// Collects the items of a lazy list while its content function runs, as ranges: each call
// costs the same however many items it adds. Only the items laid out are composed afterwards,
// and only their keys are asked for. Item content runs later in the same call, so it may
// capture by reference what outlives the list's call.
class LazyListScope {
 public:
  LazyListScope() = default;
  ~LazyListScope();
  LazyListScope(const LazyListScope&) = delete;
  LazyListScope& operator=(const LazyListScope&) = delete;

  template <class F>
  void item(F content) {
    add(
        1, Keying::ByPlace, 0, [content = std::move(content)](int) mutable { content(); }, nullptr);
  }
  // An item a reader does not count among the list's own: its title row, a note that it is
  // empty. A list of such items alone is no list to a reader.
  template <class F>
  void uncountedItem(F content) {
    const std::size_t before = ranges_.size();
    add(
        1, Keying::ByPlace, 0, [content = std::move(content)](int) mutable { content(); }, nullptr);
    if (ranges_.size() == before) return;
    ranges_.back().counted = false;
    ++uncounted_;
  }
  template <class K, class F>
  void item(const K& key, F content) {
    add(
        1, Keying::Fixed, keyHash(key), [content = std::move(content)](int) mutable { content(); }, nullptr);
  }
  // One item per element; keyOf(element) gives the item's key. Duplicate keys are allowed
  // (their state is matched by position) but each element still shows.
  template <class T, class KeyFn, class ItemFn>
  void items(const std::vector<T>& elements, KeyFn keyOf, ItemFn content) {
    const T* data = elements.data();
    items(
        static_cast<int>(elements.size()), [data, keyOf = std::move(keyOf)](int i) { return keyOf(data[i]); },
        [data, content = std::move(content)](int i) { content(data[i]); });
  }
  // Items point into elements: it must outlive the list's call, so no temporaries.
  template <class T, class KeyFn, class ItemFn>
  void items(const std::vector<T>&& elements, KeyFn keyOf, ItemFn content) = delete;
  // count items; keyOf(index) gives the key of one, content(index) composes it.
  template <class KeyFn, class ItemFn>
  requires std::is_invocable_v<KeyFn&, int> && std::is_invocable_v<ItemFn&, int>
  void items(int count, KeyFn keyOf, ItemFn content) {
    add(count, Keying::ByIndex, 0, std::move(content),
        [keyOf = std::move(keyOf)](int i) mutable { return keyHash(keyOf(i)); });
  }
  // count items without keys; content gets the index.
  template <class ItemFn>
  requires std::is_invocable_v<ItemFn&, int>
  void items(int count, ItemFn content) { add(count, Keying::ByPlace, 0, std::move(content), nullptr); }

  // Used by the list.
  int count() const noexcept { return count_; }
  // The items a reader counts, and item i's place among them (-1 for an uncounted one).
  int countedCount() const noexcept { return count_ - uncounted_; }
  int countedIndex(int i);
  // The key of item i (0 <= i < count): its own, else its place.
  std::uint64_t keyAt(int i);
  void compose(int i);

 private:
  enum class Keying : std::uint8_t { ByPlace, Fixed, ByIndex };
  struct Range {
    int start = 0, count = 0;
    Keying keying = Keying::ByPlace;
    std::uint64_t fixed = 0;  // the key of a Fixed range's one item
    void* content = nullptr;
    void (*compose)(void*, int) = nullptr;
    void* keyOf = nullptr;
    std::uint64_t (*key)(void*, int) = nullptr;
    bool counted = true;
    int uncountedBefore = 0;  // items of the ranges before that a reader does not count
  };

  // Room for the callables of a list's ranges, kept until the list's call ends.
  void* allocate(std::size_t size, std::size_t align);
  template <class F>
  F* keep(F f) {
    F* p = new (allocate(sizeof(F), alignof(F))) F(std::move(f));
    if constexpr (!std::is_trivially_destructible_v<F>)
      destroy_.push_back({p, [](void* q) { static_cast<F*>(q)->~F(); }});
    return p;
  }
  template <class Content, class KeyOf>
  void add(int count, Keying keying, std::uint64_t key, Content content, KeyOf keyOf) {
    count = std::min(count, std::numeric_limits<int>::max() - count_);
    if (count <= 0) return;
    Range r;
    r.start = count_;
    r.count = count;
    r.keying = keying;
    r.fixed = key;
    r.content = keep(std::move(content));
    r.compose = [](void* f, int i) { (*static_cast<Content*>(f))(i); };
    if constexpr (!std::is_same_v<KeyOf, std::nullptr_t>) {
      r.keyOf = keep(std::move(keyOf));
      r.key = [](void* f, int i) { return (*static_cast<KeyOf*>(f))(i); };
    }
    r.uncountedBefore = uncounted_;
    ranges_.push_back(r);
    count_ += count;
  }
  Range& rangeOf(int i);

  struct Destroy {
    void* object;
    void (*destroy)(void*);
  };
  std::vector<Range> ranges_;
  std::vector<Destroy> destroy_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::size_t used_ = 0, room_ = 0;
  std::size_t last_ = 0;  // the range found last: the list asks in order
  int count_ = 0;
  int uncounted_ = 0;
  alignas(std::max_align_t) std::byte inline_[512];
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
