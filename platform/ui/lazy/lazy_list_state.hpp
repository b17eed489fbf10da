#pragma once

#include <cstdint>
#include <source_location>
#include <unordered_map>
#include <vector>

#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

// One item a lazy list placed in its last layout, in pixels along the list's axis.
struct LazyListItemInfo {
  int index = 0;
  float offset = 0;  // from the viewport's start
  float size = 0;
};

// Where a lazy list is scrolled to: the first visible item (by index, followed by its key
// when items move) and how far it is scrolled past the viewport's start. Kept by the
// caller (rememberLazyListState) so that the position survives recomposition.
class LazyListState {
 public:
  explicit LazyListState(int firstVisibleItemIndex = 0, float firstVisibleItemScrollOffset = 0);

  int firstVisibleItemIndex() const { return anchor_.value().index; }
  float firstVisibleItemScrollOffset() const { return anchor_.value().offset; }
  // Items of the last layout.
  const std::vector<LazyListItemInfo>& visibleItems() const { return visible_; }
  int totalItemsCount() const { return total_; }
  bool canScrollForward() const { return !atEnd_; }
  bool canScrollBackward() const;

  // Moves by delta pixels (positive reveals what follows); returns how much it moved. The
  // list's end stops a forward scroll at the next layout.
  float scrollBy(float delta);
  void scrollToItem(int index, float offset = 0);

  // Used by the list.
  struct Anchor {
    int index = 0;
    float offset = 0;
    std::uint64_t key = 0;
    bool hasKey = false;
    bool operator==(const Anchor&) const = default;
  };
  Anchor anchor() const { return anchor_.value(); }
  void setAnchor(const Anchor& a) { anchor_.setValue(a); }
  // Sizes seen so far, by item key, for estimating the items not composed.
  float sizeOf(std::uint64_t key, float fallback) const;
  void recordSize(std::uint64_t key, float size);
  float viewport() const { return viewport_; }
  void setLayoutResult(float viewport, float spacing, std::vector<LazyListItemInfo> visible, int total, bool atEnd);
  // Asks for one more composition when layout found the composed items too few.
  void requestRecompose() {
    generation_.update([](int g) { return g + 1; });
  }
  void readGeneration() const { (void)generation_.value(); }

 private:
  MutableState<Anchor> anchor_;
  MutableState<int> generation_{0};
  std::unordered_map<std::uint64_t, float> sizes_;
  float sizeTotal_ = 0;
  std::size_t sizeCount_ = 0;
  std::vector<LazyListItemInfo> visible_;
  int total_ = 0;
  float viewport_ = 0;
  float spacing_ = 0;
  bool atEnd_ = false;
};

LazyListState& rememberLazyListState(int initialFirstVisibleItemIndex = 0,
                                     float initialFirstVisibleItemScrollOffset = 0,
                                     std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
