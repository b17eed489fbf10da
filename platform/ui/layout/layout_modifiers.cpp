// The chain itself and its layout and parent-data elements.
#include <algorithm>
#include <cmath>

#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/layout/window_insets.hpp"

namespace talvora::ui {

// The new link points back at the old tail, so chains share their beginnings and the chain this is
// called on stays as it was. The length is stored in each link for elements to size its result.
Modifier Modifier::then(ElementPtr e) const {
  Modifier m;
  m.tail_ = std::make_shared<const Link>(Link{std::move(e), tail_, tail_ ? tail_->length + 1 : 1});
  return m;
}

// Appends in order, so other's elements end up inside this chain's. Only other's part gets new
// links.
Modifier Modifier::then(const Modifier& other) const {
  Modifier m = *this;
  for (auto& e : other.elements()) m = m.then(e);
  return m;
}

// Links run from last to first, so the vector is filled from its back to come out in chain order.
std::vector<ElementPtr> Modifier::elements() const {
  std::vector<ElementPtr> out(tail_ ? tail_->length : 0);
  std::size_t i = out.size();
  for (const Link* l = tail_.get(); l; l = l->prev.get()) out[--i] = l->element;
  return out;
}

namespace {

// Rounds to whole pixels. An infinite or NaN value counts as 0, which makes an unspecified padding
// or offset no padding or offset.
float px(const MeasureContext& ctx, Dp d) { return std::isfinite(d.value) ? std::round(ctx.density.px(d)) : 0.0f; }

// Measures the inside with the padding taken off the limits, then adds it back. With at most 100
// pixels and 10 on each side, the content gets up to 80.
class PaddingElement final : public ModifierElement {
 public:
  PaddingElement(PaddingValues p, bool absolute) : p_(p), absolute_(absolute) {}
  unsigned kinds() const override { return Layout; }
  Size measure(const MeasureContext& ctx, const Constraints& c, MeasureNext next, Offset& inner) const override {
    // Start is the right side in RTL; absolute padding keeps start as left in both directions.
    const bool rtl = !absolute_ && ctx.direction == LayoutDirection::Rtl;
    const float l = std::max(0.0f, px(ctx, rtl ? p_.end : p_.start)),
                r = std::max(0.0f, px(ctx, rtl ? p_.start : p_.end));
    const float t = std::max(0.0f, px(ctx, p_.top)), b = std::max(0.0f, px(ctx, p_.bottom));
    Size s = next(c.inset(l + r, t + b));
    inner = {l, t};
    // Padding larger than the space still reports a size within the limits: 20 in a maximum of 10
    // leaves the content 0 and reports 10.
    return c.constrain({s.width + l + r, s.height + t + b});
  }

 private:
  PaddingValues p_;
  bool absolute_;
};

// Size limits in dp; NaN leaves a limit as it comes. enforce: the incoming constraints win.
class SizeElement final : public ModifierElement {
 public:
  SizeElement(Dp minW, Dp maxW, Dp minH, Dp maxH) : minW_(minW), maxW_(maxW), minH_(minH), maxH_(maxH) {}
  unsigned kinds() const override { return Layout; }
  Size measure(const MeasureContext& ctx, const Constraints& c, MeasureNext next, Offset& inner) const override {
    Constraints t = c;
    // A limit of this element is pulled into the incoming range, so a width of 200 under a maximum
    // of 100 becomes 100.
    auto clampW = [&](float v) { return std::clamp(v, c.minWidth, std::max(c.minWidth, c.maxWidth)); };
    auto clampH = [&](float v) { return std::clamp(v, c.minHeight, std::max(c.minHeight, c.maxHeight)); };
    if (isSpecified(minW_)) t.minWidth = clampW(std::max(0.0f, px(ctx, minW_)));
    if (isSpecified(maxW_)) t.maxWidth = clampW(std::max(0.0f, px(ctx, maxW_)));
    if (isSpecified(minH_)) t.minHeight = clampH(std::max(0.0f, px(ctx, minH_)));
    if (isSpecified(maxH_)) t.maxHeight = clampH(std::max(0.0f, px(ctx, maxH_)));
    // If the element's minimum exceeds its maximum, the minimum wins.
    t.maxWidth = std::max(t.maxWidth, t.minWidth);
    t.maxHeight = std::max(t.maxHeight, t.minHeight);
    if (isSpecified(maxW_) && !isSpecified(minW_)) t.minWidth = std::min(t.minWidth, t.maxWidth);
    if (isSpecified(maxH_) && !isSpecified(minH_)) t.minHeight = std::min(t.minHeight, t.maxHeight);
    inner = {0, 0};
    // Content that reports a size outside the narrowed limits is forced back into them.
    return t.constrain(next(t));
  }

 private:
  Dp minW_, maxW_, minH_, maxH_;
};

// Makes an axis a fixed share of the incoming maximum. A fraction that isn't finite counts as 1,
// others are held to 0 to 1.
class FillElement final : public ModifierElement {
 public:
  FillElement(bool w, bool h, float fraction)
      : w_(w), h_(h), f_(std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 1.0f) {}
  unsigned kinds() const override { return Layout; }
  Size measure(const MeasureContext&, const Constraints& c, MeasureNext next, Offset& inner) const override {
    Constraints t = c;
    // Half of a maximum of 300 gives exactly 150, or the incoming minimum if that is larger. An
    // unbounded axis is left as it comes, since there is no maximum to take a share of.
    if (w_ && c.hasBoundedWidth()) t.minWidth = t.maxWidth = c.constrainWidth(std::round(c.maxWidth * f_));
    if (h_ && c.hasBoundedHeight()) t.minHeight = t.maxHeight = c.constrainHeight(std::round(c.maxHeight * f_));
    inner = {0, 0};
    return t.constrain(next(t));
  }

 private:
  bool w_, h_;
  float f_;
};

// Lets the content be smaller than the incoming minimum and aligns it in the size that has to be
// reported. Content of 40 centred under a minimum of 100 sits at 30.
class WrapElement final : public ModifierElement {
 public:
  WrapElement(bool w, bool h, Alignment a, bool unbounded) : w_(w), h_(h), a_(a), unbounded_(unbounded) {}
  unsigned kinds() const override { return Layout; }
  Size measure(const MeasureContext& ctx, const Constraints& c, MeasureNext next, Offset& inner) const override {
    Constraints t = c;
    if (w_) {
      t.minWidth = 0;
      // The content may now outgrow the reported size, and its offset can go negative: 150 centred
      // in a maximum of 100 sits at -25.
      if (unbounded_) t.maxWidth = kInfinity;
    }
    if (h_) {
      t.minHeight = 0;
      if (unbounded_) t.maxHeight = kInfinity;
    }
    Size s = next(t);
    Size own = c.constrain(s);
    inner = a_.align(s, own, ctx.direction);
    // On an axis that isn't wrapped the alignment has no say.
    if (!w_) inner.x = 0;
    if (!h_) inner.y = 0;
    return own;
  }

 private:
  bool w_, h_;
  Alignment a_;
  bool unbounded_;
};

// Moves the content but reports its size unchanged, so the space the node takes up stays the same.
class OffsetElement final : public ModifierElement {
 public:
  OffsetElement(Dp x, Dp y, bool absolute) : x_(x), y_(y), absolute_(absolute) {}
  unsigned kinds() const override { return Layout; }
  Size measure(const MeasureContext& ctx, const Constraints& c, MeasureNext next, Offset& inner) const override {
    const float dx = px(ctx, x_);
    inner = {(!absolute_ && ctx.direction == LayoutDirection::Rtl) ? -dx : dx, px(ctx, y_)};
    return next(c);
  }

 private:
  Dp x_, y_;
  bool absolute_;
};

// Padding by window insets. Insets already applied by an enclosing node (or earlier in the
// same chain) are not applied again, so nested safe-area and keyboard paddings add up to
// the larger inset, never to the sum.
class InsetsPaddingElement final : public ModifierElement {
 public:
  explicit InsetsPaddingElement(Insets requested) : requested_(requested) {}
  unsigned kinds() const override { return Layout; }
  const Insets& requested() const { return requested_; }

  Size measure(const MeasureContext& ctx, const Constraints& c, MeasureNext next, Offset& inner) const override {
    const Insets used = consumed(ctx.node);
    // Each inset is rounded before subtracting, so the nested paddings sum to exactly the rounded
    // larger one. At density 1, a bottom of 300 inside an applied 48 adds 252.
    auto side = [&](Dp want, Dp had) { return std::max(0.0f, px(ctx, want) - px(ctx, had)); };
    const float l = side(requested_.left, used.left), t = side(requested_.top, used.top);
    const float r = side(requested_.right, used.right), b = side(requested_.bottom, used.bottom);
    Size s = next(c.inset(l + r, t + b));
    inner = {l, t};
    return c.constrain({s.width + l + r, s.height + t + b});
  }

 private:
  // Takes the largest inset per side from the node up to the root, using what each element
  // requested. Without a node it returns the default insets.
  Insets consumed(const LayoutNode* node) const {
    Insets u;
    auto take = [&u](const Insets& in) {
      u = {Dp(std::max(u.left.value, in.left.value)), Dp(std::max(u.top.value, in.top.value)),
           Dp(std::max(u.right.value, in.right.value)), Dp(std::max(u.bottom.value, in.bottom.value))};
    };
    for (const LayoutNode* n = node; n; n = n->parent()) {
      for (std::size_t i = 0; i < n->elementCount(); ++i) {
        const ModifierElement* e = &n->element(i);
        // In its own chain only the elements before this one enclose it; of the ancestors, all
        // count.
        if (n == node && e == this) break;
        if (auto* p = dynamic_cast<const InsetsPaddingElement*>(e)) take(p->requested());
      }
    }
    return u;
  }

  Insets requested_;
};

// Takes no part in measuring. LayoutNode::update runs the function on the node's parent data in
// chain order, so when two write the same field the later one wins.
class ParentDataElement final : public ModifierElement {
 public:
  explicit ParentDataElement(std::function<void(ParentData&)> fn) : fn_(std::move(fn)) {}
  unsigned kinds() const override { return ParentDataKind; }
  void applyParentData(ParentData& d) const override { fn_(d); }

 private:
  std::function<void(ParentData&)> fn_;
};

template <class E, class... A>
ElementPtr make(A&&... a) {
  return std::make_shared<const E>(std::forward<A>(a)...);
}

}  // namespace

Modifier Modifier::padding(Dp all) const { return padding(PaddingValues{all, all, all, all}); }
Modifier Modifier::padding(Dp h, Dp v) const { return padding(PaddingValues{h, v, h, v}); }
Modifier Modifier::padding(PaddingValues p) const { return then(make<PaddingElement>(p, false)); }
// Left and right travel in the start and end slots, which the absolute flag keeps from being
// swapped.
Modifier Modifier::absolutePadding(Dp l, Dp t, Dp r, Dp b) const {
  return then(make<PaddingElement>(PaddingValues{l, t, r, b}, true));
}
// Equal minimum and maximum ask for an exact size, still subject to the incoming limits.
Modifier Modifier::size(Dp w, Dp h) const { return then(make<SizeElement>(w, w, h, h)); }
// The unspecified pair passes the height limits through, so width and height can be chained.
Modifier Modifier::width(Dp w) const { return then(make<SizeElement>(w, w, kUnspecifiedDp, kUnspecifiedDp)); }
Modifier Modifier::height(Dp h) const { return then(make<SizeElement>(kUnspecifiedDp, kUnspecifiedDp, h, h)); }
Modifier Modifier::widthIn(Dp min, Dp max) const {
  return then(make<SizeElement>(min, max, kUnspecifiedDp, kUnspecifiedDp));
}
Modifier Modifier::heightIn(Dp min, Dp max) const {
  return then(make<SizeElement>(kUnspecifiedDp, kUnspecifiedDp, min, max));
}
// The arguments come as both minimums, then both maximums, while SizeElement takes them axis by
// axis.
Modifier Modifier::sizeIn(Dp minW, Dp minH, Dp maxW, Dp maxH) const {
  return then(make<SizeElement>(minW, maxW, minH, maxH));
}
Modifier Modifier::fillMaxWidth(float f) const { return then(make<FillElement>(true, false, f)); }
Modifier Modifier::fillMaxHeight(float f) const { return then(make<FillElement>(false, true, f)); }
Modifier Modifier::fillMaxSize(float f) const { return then(make<FillElement>(true, true, f)); }
// The 0 for the other axis has no effect, as WrapElement resets that offset.
Modifier Modifier::wrapContentWidth(HorizontalAlignment a, bool unbounded) const {
  return then(make<WrapElement>(true, false, Alignment{a.bias, 0}, unbounded));
}
Modifier Modifier::wrapContentHeight(VerticalAlignment a, bool unbounded) const {
  return then(make<WrapElement>(false, true, Alignment{0, a.bias}, unbounded));
}
Modifier Modifier::wrapContentSize(Alignment a, bool unbounded) const {
  return then(make<WrapElement>(true, true, a, unbounded));
}
Modifier Modifier::offset(Dp x, Dp y) const { return then(make<OffsetElement>(x, y, false)); }
Modifier Modifier::absoluteOffset(Dp x, Dp y) const { return then(make<OffsetElement>(x, y, true)); }

// The direction is read here, while the chain is built, and the element stores plain left and
// right. Padding in contrast looks at the direction during measurement.
Modifier Modifier::windowInsetsPadding(const Insets& in, WindowInsetsSides sides) const {
  // Start and End follow the layout direction; Left and Right do not.
  const bool rtl = LocalLayoutDirection.current() == LayoutDirection::Rtl;
  const unsigned m = sides.mask;
  const bool left = (m & WindowInsetsSides::Left) || ((m & WindowInsetsSides::Start) && !rtl) ||
                    ((m & WindowInsetsSides::End) && rtl);
  const bool right = (m & WindowInsetsSides::Right) || ((m & WindowInsetsSides::End) && !rtl) ||
                     ((m & WindowInsetsSides::Start) && rtl);
  // A side that wasn't asked for is stored as 0, so it neither pads nor counts as applied for
  // nested elements.
  return then(make<InsetsPaddingElement>(Insets{left ? in.left : Dp(0), (m & WindowInsetsSides::Top) ? in.top : Dp(0),
                                                right ? in.right : Dp(0),
                                                (m & WindowInsetsSides::Bottom) ? in.bottom : Dp(0)}));
}

Modifier Modifier::safeDrawingPadding(WindowInsetsSides sides) const {
  return windowInsetsPadding(LocalWindowInsets.current().safeDrawing(), sides);
}

// Inside a node that already pads its bottom by insets, this adds only the part of the keyboard
// that goes beyond them.
Modifier Modifier::imePadding() const {
  return windowInsetsPadding(LocalWindowInsets.current().ime, WindowInsetsSides{WindowInsetsSides::Bottom});
}

// A weight that is negative or not finite becomes 0. The values are captured by copy because the
// function outlives this call.
Modifier Modifier::weight(float w, bool fill) const {
  const float v = std::isfinite(w) && w > 0 ? w : 0;
  return then(make<ParentDataElement>([v, fill](ParentData& d) {
    d.weight = v;
    d.fill = fill;
  }));
}
// The align overloads write separate fields, so setting one leaves the others alone.
Modifier Modifier::align(Alignment a) const {
  return then(make<ParentDataElement>([a](ParentData& d) { d.boxAlign = a; }));
}
Modifier Modifier::align(HorizontalAlignment a) const {
  return then(make<ParentDataElement>([a](ParentData& d) { d.horizontal = a; }));
}
Modifier Modifier::align(VerticalAlignment a) const {
  return then(make<ParentDataElement>([a](ParentData& d) { d.vertical = a; }));
}
Modifier Modifier::matchParentSize() const {
  return then(make<ParentDataElement>([](ParentData& d) { d.matchParentSize = true; }));
}
// Nodes sort their children by this value when drawing, and NaN would break the ordering that the
// sort relies on.
Modifier Modifier::zIndex(float z) const {
  const float v = std::isfinite(z) ? z : 0;
  return then(make<ParentDataElement>([v](ParentData& d) { d.zIndex = v; }));
}

}  // namespace talvora::ui
