/*
 * Lays out children stacked, in a line or by a caller's policy, and offers the composition calls
 * that emit such nodes. A call only stores its parameters in a content object kept on the node;
 * layout later calls that object's measure. Boxes and lines measure a child before placing it,
 * because alignment reads its size. BoxWithConstraints links the phases: its box writes the
 * measured constraints into remembered state, which composition reads.
 */
#include "platform/ui/layout/layouts.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/layout/emit.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {

// Ordinary children decide the size first, then those with matchParentSize are measured at exactly
// that size. With no minimums and ample room, children of 40x20 and 30x50 give 40x50, which a
// matching child then gets too.
class BoxContent final : public NodeContent {
 public:
  // Draws nothing of its own.
  std::optional<std::uint64_t> drawKey() const override { return 0; }

  Alignment alignment;
  bool propagateMin = false;
  // BoxWithConstraints: where the measured constraints go.
  MutableState<Constraints>* constraintsSink = nullptr;

  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const> children, const Constraints& c) override {
    // Written only on a change, so another layout under the same constraints leaves the state
    // composition reads alone.
    if (constraintsSink && !(constraintsSink->peek() == c)) constraintsSink->setValue(c);
    const Constraints cc = propagateMin ? c : c.loosen();
    Size size{c.minWidth, c.minHeight};
    bool any = false;
    for (LayoutNode* child : children) {
      if (child->parentData().matchParentSize) continue;
      const Size s = child->measure(cc);
      size.width = std::max(size.width, s.width);
      size.height = std::max(size.height, s.height);
      any = true;
    }
    if (!any && children.size() > 0) size = {c.minWidth, c.minHeight};
    size = c.constrain(size);
    for (LayoutNode* child : children) {
      if (child->parentData().matchParentSize) child->measure(Constraints::fixed(size.width, size.height));
      const Alignment a = child->parentData().boxAlign.value_or(alignment);
      child->place(a.align(child->size(), size, ctx.direction));
    }
    return size;
  }
};

// Serves rows and columns alike by working along a main and a cross axis, which horizontal maps to
// width and height. Weighted children share what the others leave.
class LinearContent final : public NodeContent {
 public:
  // Draws nothing of its own.
  std::optional<std::uint64_t> drawKey() const override { return 0; }

  bool horizontal = true;
  Arrangement arrangement;
  HorizontalAlignment hAlign;
  VerticalAlignment vAlign;

  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const> children, const Constraints& c) override {
    const std::size_t n = children.size();
    const float mainMax = horizontal ? c.maxWidth : c.maxHeight;
    const float mainMin = horizontal ? c.minWidth : c.minHeight;
    const float crossMax = horizontal ? c.maxHeight : c.maxWidth;
    const float crossMin = horizontal ? c.minHeight : c.minWidth;
    const float spacing =
        arrangement.kind == Arrangement::Kind::SpacedBy ? std::round(ctx.density.px(arrangement.spacing)) : 0.0f;
    const float totalSpacing = n > 1 ? spacing * static_cast<float>(n - 1) : 0.0f;
    const bool bounded = mainMax != kInfinity;

    sizes_.assign(n, 0);
    // Gaps count as used from the start: with a maximum of 100, three children and a spacing of
    // 10, the first unweighted child is offered 80.
    float used = totalSpacing, totalWeight = 0, cross = 0;
    auto mk = [&](float minMain, float maxMain) {
      return horizontal ? Constraints{minMain, maxMain, 0, crossMax} : Constraints{0, crossMax, minMain, maxMain};
    };
    for (std::size_t i = 0; i < n; ++i) {
      const ParentData& pd = children[i]->parentData();
      // Without a finite maximum there is no remainder to divide, so weighted children are
      // measured like the others and totalWeight stays 0.
      if (pd.weight > 0 && bounded) {
        totalWeight += pd.weight;
        continue;
      }
      const float room = bounded ? std::max(0.0f, mainMax - used) : kInfinity;
      const Size s = children[i]->measure(mk(0, room));
      sizes_[i] = horizontal ? s.width : s.height;
      used += sizes_[i];
      cross = std::max(cross, horizontal ? s.height : s.width);
    }
    if (totalWeight > 0) {
      const float remaining = std::max(0.0f, mainMax - used);
      float given = 0;
      std::size_t weighted = 0, seen = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (children[i]->parentData().weight > 0) ++weighted;
      for (std::size_t i = 0; i < n; ++i) {
        const ParentData& pd = children[i]->parentData();
        if (!(pd.weight > 0)) continue;
        ++seen;
        // The last weighted child takes the rounding rest, so the shares add up exactly.
        float share = seen == weighted ? remaining - given : std::round(remaining * pd.weight / totalWeight);
        // Rounding up can leave a negative rest for the last child: 2 pixels over four equal
        // weights give 1, 1, 1 and then -1, raised to 0.
        share = std::max(0.0f, share);
        given += share;
        // With fill the child must take its whole share. Without it the child may be smaller, and
        // what it leaves is not offered to its siblings.
        const Size s = children[i]->measure(mk(pd.fill ? share : 0, share));
        sizes_[i] = horizontal ? s.width : s.height;
        used += sizes_[i];
        cross = std::max(cross, horizontal ? s.height : s.width);
      }
    }
    // A finite maximum wins over what the children use: two gaps of 60 alone make used 120, yet
    // under a maximum of 100 the node reports 100.
    float mainSize = std::max(used, mainMin);
    if (bounded) mainSize = std::min(mainSize, std::max(mainMax, mainMin));
    // The upper bound is raised to crossMin when lower, since std::clamp requires ordered bounds.
    const float crossSize = std::clamp(cross, crossMin, std::max(crossMin, crossMax));

    positions_.assign(n, 0);
    const bool reversed = horizontal && ctx.direction == LayoutDirection::Rtl;
    arrangement.arrange(mainSize, sizes_, spacing, reversed, positions_);
    for (std::size_t i = 0; i < n; ++i) {
      LayoutNode* child = children[i];
      const ParentData& pd = child->parentData();
      if (horizontal) {
        const float y = pd.vertical.value_or(vAlign).align(child->size().height, crossSize);
        child->place({positions_[i], std::round(y)});
      } else {
        const float x = pd.horizontal.value_or(hAlign).align(child->size().width, crossSize, ctx.direction);
        child->place({x, positions_[i]});
      }
    }
    return horizontal ? Size{mainSize, crossSize} : Size{crossSize, mainSize};
  }

 private:
  std::vector<float> sizes_;
  std::vector<float> positions_;
};

class CustomContent final : public NodeContent {
 public:
  // Draws nothing of its own.
  std::optional<std::uint64_t> drawKey() const override { return 0; }

  MeasurePolicy policy;
  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const> children, const Constraints& c) override {
    // Calling an empty std::function would throw, so without a policy the default measure runs.
    return policy ? policy(ctx, children, c) : NodeContent::measure(ctx, children, c);
  }
};

}  // namespace

// A node can hand back the content object of an earlier composition, so setup assigns all three
// fields, the null sink included, instead of relying on defaults.
void Box(BoxParams p, Content content, Loc loc) {
  emitNode<BoxContent>(
      p.modifier,
      [&](BoxContent& b) {
        b.alignment = p.contentAlignment;
        b.propagateMin = p.propagateMinConstraints;
        b.constraintsSink = nullptr;
      },
      content, loc);
}
void Box(Modifier m, Content content, Loc loc) { Box(BoxParams{std::move(m)}, content, loc); }
void Box(Content content, Loc loc) { Box(BoxParams{}, content, loc); }

// hAlign is left alone because a horizontal measure reads only vAlign.
void Row(RowParams p, Content content, Loc loc) {
  emitNode<LinearContent>(
      p.modifier,
      [&](LinearContent& l) {
        l.horizontal = true;
        l.arrangement = p.horizontalArrangement;
        l.vAlign = p.verticalAlignment;
      },
      content, loc);
}
void Row(Modifier m, Content content, Loc loc) { Row(RowParams{std::move(m)}, content, loc); }
void Row(Content content, Loc loc) { Row(RowParams{}, content, loc); }

void Column(ColumnParams p, Content content, Loc loc) {
  emitNode<LinearContent>(
      p.modifier,
      [&](LinearContent& l) {
        l.horizontal = false;
        l.arrangement = p.verticalArrangement;
        l.hAlign = p.horizontalAlignment;
      },
      content, loc);
}
void Column(Modifier m, Content content, Loc loc) { Column(ColumnParams{std::move(m)}, content, loc); }
void Column(Content content, Loc loc) { Column(ColumnParams{}, content, loc); }

void Spacer(Modifier m, Loc loc) {
  emitNode<NodeContent>(
      m, [](NodeContent&) {}, {}, loc);
}

void BoxWithConstraints(BoxParams p, FunctionRef<void(const BoxWithConstraintsScope&)> content, Loc loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  const Size window = c.composition().windowSize();
  // Nothing has been measured at the first composition, so it assumes anything up to the window's
  // size until layout stores the real constraints.
  auto& measured = remember([&] { return MutableState<Constraints>(Constraints{0, window.width, 0, window.height}); });
  const Constraints k = measured.value();
  const Density d = LocalDensity.current();
  auto toDp = [&](float v) { return Dp(v == kInfinity ? kInfinity : d.toDp(v)); };
  // A local passed to content by reference: handlers that outlast this call must copy the values
  // they need.
  const BoxWithConstraintsScope scope{k, toDp(k.minWidth), toDp(k.maxWidth), toDp(k.minHeight), toDp(k.maxHeight)};
  auto children = [&] { content(scope); };
  emitNode<BoxContent>(
      p.modifier,
      [&](BoxContent& b) {
        b.alignment = p.contentAlignment;
        b.propagateMin = p.propagateMinConstraints;
        // The node keeps this raw pointer for layout, so the remembered state must live as long as
        // the node is measured.
        b.constraintsSink = &measured;
      },
      children, loc);
  c.endGroup();
}

void BoxWithConstraints(Modifier m, FunctionRef<void(const BoxWithConstraintsScope&)> content, Loc loc) {
  BoxWithConstraints(BoxParams{std::move(m)}, content, loc);
}

// The policy runs at layout, after this call has returned, so it must not hold references to the
// caller's locals.
void Layout(Modifier m, MeasurePolicy policy, Content content, Loc loc) {
  emitNode<CustomContent>(
      m, [&](CustomContent& cc) { cc.policy = std::move(policy); }, content, loc);
}

}  // namespace talvora::ui
