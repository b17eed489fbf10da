#include "platform/ui/lazy/lazy_list.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/input/scroll_gesture.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {

// What an item not measured yet is assumed to take, before any item was measured.
constexpr Dp kEstimatedItemSize{48};

using Anchor = LazyListState::Anchor;

struct Axis {
  bool vertical = true;
  bool mirrored = false;  // a row in a right-to-left layout runs from the right edge
  float padStart = 0, padEnd = 0, crossStart = 0, crossEnd = 0, spacing = 0;
  float main(Size s) const { return vertical ? s.height : s.width; }
  float cross(Size s) const { return vertical ? s.width : s.height; }
};

class LazyContent final : public NodeContent {
 public:
  // Draws nothing of its own.
  std::optional<std::uint64_t> drawKey() const override { return 0; }

  LazyListState* state = nullptr;
  Axis axis;
  HorizontalAlignment hAlign;
  VerticalAlignment vAlign;
  int total = 0;
  int first = 0;                    // index of the first composed item
  Anchor anchor;                    // where this composition placed the items from
  Anchor madeFor;                   // the state's position this composition was made for
  std::vector<std::uint64_t> keys;  // of the composed items

  int counted = 0;  // the items a reader counts
  // A reader hears how many items the list holds, not how many are composed.
  void applySemantics(SemanticsConfiguration& c) const override {
    if (counted == 0 && total > 0) return;  // only a title or a note: no list
    c.collectionInfo = axis.vertical ? CollectionInfo{counted, 1} : CollectionInfo{1, counted};
  }

  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const> children, const Constraints& c) override {
    const bool vertical = axis.vertical;
    const float mainMax = vertical ? c.maxHeight : c.maxWidth;
    const float mainMin = vertical ? c.minHeight : c.minWidth;
    const float crossMax = vertical ? c.maxWidth : c.maxHeight;
    const float crossMin = vertical ? c.minWidth : c.minHeight;
    const float crossPad = axis.crossStart + axis.crossEnd;
    const float crossRoom = crossMax == kInfinity ? kInfinity : std::max(0.0f, crossMax - crossPad);
    const Constraints itemC =
        vertical ? Constraints{0, crossRoom, 0, kInfinity} : Constraints{0, kInfinity, 0, crossRoom};

    const std::size_t n = children.size();
    std::vector<float> sizes(n), pos(n);
    float cross = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Size s = children[i]->measure(itemC);
      sizes[i] = axis.main(s);
      cross = std::max(cross, axis.cross(s));
      if (i < keys.size()) state->recordSize(keys[i], sizes[i]);
    }

    // Items from the anchor forwards and backwards.
    const std::size_t k =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, anchor.index - first)), 0, n > 0 ? n - 1 : 0);
    if (n > 0) {
      pos[k] = axis.padStart - anchor.offset;
      for (std::size_t i = k + 1; i < n; ++i) pos[i] = pos[i - 1] + sizes[i - 1] + axis.spacing;
      for (std::size_t i = k; i-- > 0;) pos[i] = pos[i + 1] - axis.spacing - sizes[i];
    }
    const bool allComposed = n > 0 && first == 0 && first + static_cast<int>(n) == total;
    const float extent =
        n > 0 ? pos[n - 1] + sizes[n - 1] - pos[0] + axis.padStart + axis.padEnd : axis.padStart + axis.padEnd;
    float viewport = mainMax;
    if (mainMax == kInfinity || (allComposed && extent < mainMax)) viewport = std::max(mainMin, extent);
    if (n == 0 && mainMax != kInfinity) viewport = std::max(mainMin, std::min(mainMax, extent));

    const bool lastComposed = n > 0 && first + static_cast<int>(n) == total;
    if (n > 0) {
      // The end may not scroll above the viewport's end, the start not below its start.
      float shift = 0;
      const float end = pos[n - 1] + sizes[n - 1] + axis.padEnd;
      if (lastComposed && end < viewport) shift = viewport - end;
      if (first == 0) shift = std::min(shift, axis.padStart - pos[0]);
      if (first == 0 && pos[0] + shift > axis.padStart) shift = axis.padStart - pos[0];
      for (float& p : pos) p += shift;
    }

    // The new anchor: the first item that reaches past the start padding.
    Anchor next{0, 0, 0, false};
    if (n > 0) {
      std::size_t j = 0;
      while (j + 1 < n && pos[j] + sizes[j] <= axis.padStart) ++j;
      next.index = first + static_cast<int>(j);
      next.offset = axis.padStart - pos[j];
      if (j < keys.size()) {
        next.key = keys[j];
        next.hasKey = true;
      }
    }
    const Anchor current = state->anchor();
    const bool moved = current.index != next.index || current.hasKey != next.hasKey || current.key != next.key ||
                       std::abs(current.offset - next.offset) > 0.01f;
    // Only the position this composition was made for is normalised; a scroll since then wins.
    if (moved && current == madeFor) state->setAnchor(next);

    const float crossSize = std::clamp(cross + crossPad, crossMin, std::max(crossMin, crossMax));
    std::vector<LazyListItemInfo> visible;
    for (std::size_t i = 0; i < n; ++i) {
      LayoutNode* child = children[i];
      const float room = crossSize - crossPad;
      float x, y;
      if (vertical) {
        y = std::round(pos[i]);
        const float inner = hAlign.align(child->size().width, room, ctx.direction);
        x = ctx.direction == LayoutDirection::Rtl ? axis.crossEnd + inner : axis.crossStart + inner;
      } else {
        x = std::round(axis.mirrored ? viewport - pos[i] - sizes[i] : pos[i]);
        y = axis.crossStart + std::round(vAlign.align(child->size().height, room));
      }
      child->place({x, y});
      if (pos[i] + sizes[i] > 0 && pos[i] < viewport)
        visible.push_back({first + static_cast<int>(i), pos[i], sizes[i]});
    }
    const bool atEnd = n == 0 || (lastComposed && pos[n - 1] + sizes[n - 1] + axis.padEnd <= viewport + 0.5f);
    state->setLayoutResult(viewport, axis.spacing, std::move(visible), total, atEnd);

    // Too few composed to fill the viewport (estimates were off): compose again. The next
    // item starts a spacing after the last one, so a gap needs room for more than that, as
    // composing counts it; else a last item ending within the spacing asks forever.
    if (!moved && n > 0) {
      const bool gapBefore = first > 0 && pos[0] > 0;
      const bool gapAfter = !lastComposed && pos[n - 1] + sizes[n - 1] + axis.spacing < viewport;
      if (gapBefore || gapAfter) state->requestRecompose();
    }
    return vertical ? Size{crossSize, viewport} : Size{viewport, crossSize};
  }
};

// One item's node: its place in the whole list.
class LazyItemContent final : public NodeContent {
 public:
  // Draws nothing of its own.
  std::optional<std::uint64_t> drawKey() const override { return 0; }

  int index = 0;  // among the counted items; -1 for an uncounted one
  bool vertical = true;
  void applySemantics(SemanticsConfiguration& c) const override {
    if (index < 0) return;
    c.collectionItemInfo = vertical ? CollectionItemInfo{index, 0} : CollectionItemInfo{0, index};
  }
};

// Drags and the wheel move the list; draws clip to its box.
class LazyScrollElement final : public ScrollGestureElement {
 public:
  LazyScrollElement(LazyListState& s, bool vertical, bool mirrored, bool enabled)
      : ScrollGestureElement(vertical, enabled), state_(&s), mirrored_(mirrored) {}
  unsigned kinds() const override { return Pointer | Draw | ClipHits; }
  bool makesOnlyWhatShows() const override { return true; }

 private:
  // A mirrored row moves forward when the content moves right.
  float scrollBy(float delta) const override { return state_->scrollBy(mirrored_ ? -delta : delta); }
  bool canScroll(float delta) const override {
    return (mirrored_ ? -delta : delta) > 0 ? state_->canScrollForward() : state_->canScrollBackward();
  }
  bool mirrored() const override { return mirrored_; }

  LazyListState* state_;
  bool mirrored_;
};

void lazyList(const Modifier& modifier, LazyListState* given, const PaddingValues& padding, Dp spacing, bool vertical,
              HorizontalAlignment hAlign, VerticalAlignment vAlign, bool scrollEnabled,
              FunctionRef<void(LazyListScope&)> content, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  LazyListState& state = given ? *given : remember([] { return LazyListState(); });
  LazyListScope scope;
  content(scope);
  const int n = scope.count();
  auto keyAt = [&](int i) { return scope.keyAt(i); };

  const Density d = LocalDensity.current();
  const bool rtl = LocalLayoutDirection.current() == LayoutDirection::Rtl;
  Axis axis;
  axis.vertical = vertical;
  const float top = d.px(padding.top), bottom = d.px(padding.bottom);
  // Main-axis positions count from the start edge; a mirrored row flips them when placing.
  axis.mirrored = !vertical && rtl;
  axis.padStart = vertical ? top : d.px(padding.start);
  axis.padEnd = vertical ? bottom : d.px(padding.end);
  axis.crossStart = vertical ? d.px(padding.start) : top;
  axis.crossEnd = vertical ? d.px(padding.end) : bottom;
  axis.spacing = std::round(d.px(spacing));

  state.readGeneration();
  Anchor a = state.anchor();  // read while composing: a scroll composes what comes into view
  const Anchor madeFor = a;
  // Follow the first visible item by its key when items moved before it.
  if (a.hasKey && n > 0 && !(a.index < n && keyAt(a.index) == a.key)) {
    for (int i = 0; i < n; ++i) {
      if (keyAt(i) == a.key) {
        a.index = i;
        break;
      }
    }
  }
  a.index = std::clamp(a.index, 0, std::max(0, n - 1));
  const float fallback = d.px(kEstimatedItemSize);
  auto sizeAt = [&](int i) { return std::max(1.0f, state.sizeOf(keyAt(i), fallback)); };
  const Size window = c.composition().windowSize();
  float viewport = state.viewport() > 0 ? state.viewport() : (vertical ? window.height : window.width);
  if (!(viewport > 0) || viewport == kInfinity) viewport = fallback * 10;

  int first = a.index, last = a.index - 1;
  if (n > 0) {
    // Skip whole items a large scroll passed, in either direction.
    while (a.offset >= sizeAt(a.index) + axis.spacing && a.index + 1 < n) {
      a.offset -= sizeAt(a.index) + axis.spacing;
      ++a.index;
    }
    while (a.offset < 0 && a.index > 0) {
      --a.index;
      a.offset += sizeAt(a.index) + axis.spacing;
    }
    first = a.index;
    float above = axis.padStart - a.offset;
    while (first > 0 && above > 0) {
      --first;
      above -= sizeAt(first) + axis.spacing;
    }
    last = a.index;
    float end = axis.padStart - a.offset + sizeAt(a.index);
    while (last + 1 < n && end + axis.spacing < viewport) {
      ++last;
      end += axis.spacing + sizeAt(last);
    }
  }

  Modifier m = modifier.then(std::make_shared<const LazyScrollElement>(state, vertical, axis.mirrored, scrollEnabled));
  LayoutNode& node = c.startNode(keyOf(loc));
  node.update(m, MeasureContext{d, LocalLayoutDirection.current()});
  auto& lc = node.content<LazyContent>();
  lc.state = &state;
  lc.axis = axis;
  lc.hAlign = hAlign;
  lc.vAlign = vAlign;
  lc.total = n;
  lc.counted = scope.countedCount();
  lc.first = first;
  // Layout places from the adjusted anchor; it only normalises when nothing scrolled since.
  lc.anchor = a;
  lc.madeFor = madeFor;
  lc.keys.clear();
  for (int i = first; i <= last; ++i) {
    const std::uint64_t key = keyAt(i);
    lc.keys.push_back(key);
    LayoutNode& item = c.startNode(key);
    item.update(Modifier(), MeasureContext{d, LocalLayoutDirection.current()});
    auto& ic = item.content<LazyItemContent>();
    ic.index = scope.countedIndex(i);
    ic.vertical = vertical;
    scope.compose(i);
    c.endNode();
  }
  c.endNode();
  c.endGroup();
}

}  // namespace

LazyListScope::~LazyListScope() {
  for (auto it = destroy_.rbegin(); it != destroy_.rend(); ++it) it->destroy(it->object);
}

void* LazyListScope::allocate(std::size_t size, std::size_t align) {
  for (;;) {
    std::byte* base = blocks_.empty() ? inline_ : blocks_.back().get();
    const std::size_t at = (used_ + align - 1) / align * align;
    if (blocks_.empty() ? at + size <= sizeof inline_ : at + size <= room_) {
      used_ = at + size;
      return base + at;
    }
    // A new block, doubling: a list with many ranges allocates a few times, not per range.
    room_ = std::max({room_ * 2, sizeof inline_ * 2, size + align});
    blocks_.push_back(std::make_unique<std::byte[]>(room_));
    used_ = 0;
  }
}

LazyListScope::Range& LazyListScope::rangeOf(int i) {
  if (last_ >= ranges_.size() || i < ranges_[last_].start || i >= ranges_[last_].start + ranges_[last_].count) {
    const auto it =
        std::upper_bound(ranges_.begin(), ranges_.end(), i, [](int index, const Range& r) { return index < r.start; });
    last_ = static_cast<std::size_t>(it - ranges_.begin()) - 1;
  }
  return ranges_[last_];
}

std::uint64_t LazyListScope::keyAt(int i) {
  Range& r = rangeOf(i);
  switch (r.keying) {
    case Keying::Fixed: return hashCombine(0x6B65792DULL, r.fixed);
    case Keying::ByIndex: return hashCombine(0x6B65792DULL, r.key(r.keyOf, i - r.start));
    case Keying::ByPlace: break;
  }
  return hashCombine(0x696E6478ULL, static_cast<std::uint64_t>(i));
}

int LazyListScope::countedIndex(int i) {
  const Range& r = rangeOf(i);
  return r.counted ? i - r.uncountedBefore : -1;
}

void LazyListScope::compose(int i) {
  Range& r = rangeOf(i);
  r.compose(r.content, i - r.start);
}

void LazyColumn(LazyColumnParams p, FunctionRef<void(LazyListScope&)> content, std::source_location loc) {
  lazyList(p.modifier, p.state, p.contentPadding, p.spacing, true, p.horizontalAlignment, VerticalAlignment::Top(),
           p.userScrollEnabled, content, loc);
}

void LazyRow(LazyRowParams p, FunctionRef<void(LazyListScope&)> content, std::source_location loc) {
  lazyList(p.modifier, p.state, p.contentPadding, p.spacing, false, HorizontalAlignment::Start(), p.verticalAlignment,
           p.userScrollEnabled, content, loc);
}

}  // namespace talvora::ui
