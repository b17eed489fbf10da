/*
 * Keeps a lazy list's scroll position in an anchor held as state, beside plain fields for what the
 * last layout reported. scrollBy and scrollToItem only rewrite the anchor; the end flag that
 * scrollBy tests comes from the latest setLayoutResult call. recordSize keeps a running total that
 * lets sizeOf estimate items it has no size for.
 */
#include "platform/ui/lazy/lazy_list_state.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

LazyListState::LazyListState(int firstVisibleItemIndex, float firstVisibleItemScrollOffset)
    : anchor_(Anchor{std::max(0, firstVisibleItemIndex),
                     std::isfinite(firstVisibleItemScrollOffset) ? std::max(0.0f, firstVisibleItemScrollOffset) : 0.0f,
                     0, false}) {}

bool LazyListState::canScrollBackward() const {
  const Anchor& a = anchor_.peek();
  return a.index > 0 || a.offset > 0;
}

float LazyListState::scrollBy(float delta) {
  if (!std::isfinite(delta) || delta == 0) return 0;
  Anchor a = anchor_.peek();
  if (delta > 0 && atEnd_) return 0;
  float next = a.offset + delta;
  float moved = delta;
  // Before the first item there is nothing; earlier items are found by the next composition.
  if (a.index == 0 && next < 0) {
    // With index 0 and offset 30, a delta of -50 gives next -20, so -30 is returned and the offset
    // becomes 0.
    moved = -a.offset;
    next = 0;
  }
  if (moved == 0) return 0;
  // For a later item the offset may go negative here; index and key stay as they were.
  a.offset = next;
  anchor_.setValue(a);
  return moved;
}

void LazyListState::scrollToItem(int index, float offset) {
  // Dropping the key keeps the old item's key from being paired with the new index.
  anchor_.setValue(Anchor{std::max(0, index), std::isfinite(offset) ? offset : 0.0f, 0, false});
}

float LazyListState::sizeOf(std::uint64_t key, float fallback) const {
  if (auto it = sizes_.find(key); it != sizes_.end()) return it->second;
  // The mean of the recorded sizes: 40 and 60 give 50.
  return sizeCount_ > 0 ? sizeTotal_ / static_cast<float>(sizeCount_) : fallback;
}

void LazyListState::recordSize(std::uint64_t key, float size) {
  auto [it, fresh] = sizes_.try_emplace(key, size);
  if (fresh) {
    sizeTotal_ += size;
    ++sizeCount_;
  } else {
    // The key is already counted, so only the difference is added: 40 recorded again as 60 raises
    // the total by 20.
    sizeTotal_ += size - it->second;
    it->second = size;
  }
}

void LazyListState::setLayoutResult(float viewport, float spacing, std::vector<LazyListItemInfo> visible, int total,
                                    bool atEnd) {
  viewport_ = viewport;
  spacing_ = spacing;
  visible_ = std::move(visible);
  total_ = total;
  atEnd_ = atEnd;
}

LazyListState& rememberLazyListState(int initialFirstVisibleItemIndex, float initialFirstVisibleItemScrollOffset,
                                     std::source_location loc) {
  return remember([&] { return LazyListState(initialFirstVisibleItemIndex, initialFirstVisibleItemScrollOffset); },
                  loc);
}

}  // namespace talvora::ui
