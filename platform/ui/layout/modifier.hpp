#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/draw/shape.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/content.hpp"
#include "platform/ui/semantics/semantics_configuration.hpp"

namespace talvora::ui {

class DrawScope;
class ScrollState;
class FocusRequester;

inline constexpr Dp kUnspecifiedDp{std::numeric_limits<float>::quiet_NaN()};
inline bool isSpecified(Dp d) { return !std::isnan(d.value); }

struct PaddingValues {
  Dp start{0}, top{0}, end{0}, bottom{0};
  bool operator==(const PaddingValues&) const = default;
};

// Per-side insets of the window in dp: what system bars, cut-outs or the keyboard cover.
struct Insets {
  Dp left{0}, top{0}, right{0}, bottom{0};
  bool operator==(const Insets&) const = default;
};
struct WindowInsetsSides {
  enum : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8, Start = 16, End = 32 };
  unsigned mask = Left | Top | Right | Bottom;
  static constexpr WindowInsetsSides horizontal() { return {Left | Right}; }
  static constexpr WindowInsetsSides vertical() { return {Top | Bottom}; }
  static constexpr WindowInsetsSides all() { return {Left | Top | Right | Bottom}; }
};

// Parent data that rows, columns and boxes read from their children.
struct ParentData {
  float weight = 0;
  bool fill = true;
  std::optional<HorizontalAlignment> horizontal;
  std::optional<VerticalAlignment> vertical;
  std::optional<Alignment> boxAlign;
  bool matchParentSize = false;
  float zIndex = 0;
};

class LayoutNode;
struct MeasureContext {
  Density density;
  LayoutDirection direction = LayoutDirection::Ltr;
  const LayoutNode* node = nullptr;  // the node being measured
};
using MeasureNext = FunctionRef<Size(const Constraints&)>;

// State one element keeps on its node between passes (pointer tracking, pressed state).
struct ElementState {
  virtual ~ElementState() = default;
};

// One link of a modifier chain. The chain is read from the outside in: a layout element
// wraps everything after it; drawing, pointer and semantics elements apply to the box of
// the layout element that follows them (or the node's content box).
class ModifierElement {
 public:
  enum Kind : unsigned {
    Layout = 1,
    Draw = 2,
    Pointer = 4,
    Semantics = 8,
    ParentDataKind = 16,
    Focus = 32,
    ClipHits = 64,
    Icon = 128
  };
  virtual ~ModifierElement() = default;
  virtual unsigned kinds() const = 0;

  // Layout: measures the wrapped content with next, returns its own size and sets where the
  // wrapped content sits inside it.
  virtual Size measure(const MeasureContext&, const Constraints& c, MeasureNext next, Offset&) const { return next(c); }
  virtual void draw(DrawScope&, const Rect&, Content drawInner, ElementState*) const { drawInner(); }
  // For drawing elements: a fingerprint of what draw depends on besides its box, the node's
  // density and direction and the states it reads, so that a node whose elements all keep
  // theirs is not drawn again to learn what it draws. None when that is not known (a drawing
  // function): the node is then drawn again for every frame that records.
  virtual std::optional<std::uint64_t> drawKey() const { return std::nullopt; }
  virtual void applySemantics(SemanticsConfiguration&) const {}
  virtual void applyParentData(ParentData&) const {}
  virtual std::unique_ptr<ElementState> createState() const { return nullptr; }
  virtual void onPointer(ElementState*, PointerEvent&, const PointerContext&) const {}
  // Focus elements: keyboard and text input while focused.
  virtual bool acceptsTextInput() const { return false; }
  virtual void onFocusChanged(ElementState*, bool) const {}
  virtual bool onKey(ElementState*, const KeyEvent&) const { return false; }
  virtual void onTextInput(ElementState*, const TextInputEvent&) const {}
  virtual const void* focusRequesterId() const { return nullptr; }
  // A stop of keyboard focus traversal (Tab and Shift+Tab).
  virtual bool isFocusStop() const { return false; }
  // Pointer elements: the pointer came over the element's box or left it, no button held.
  virtual void onHoverChanged(ElementState*, bool) const {}
  // Icon elements: the pointer's shape while it hovers over the element's box.
  virtual PointerIcon pointerIcon() const { return PointerIcon::Default; }
};
using ElementPtr = std::shared_ptr<const ModifierElement>;

struct ClickableOptions {
  bool enabled = true;
  std::optional<Role> role;
  std::optional<std::string> onClickLabel;
  bool indication = true;  // draw the pressed state layer
  std::optional<Shape> indicationShape;
  std::optional<Color> indicationColor;         // else LocalIndicationColor
  bool focusable = true;                        // a keyboard focus stop, activated by Enter and Space
  PointerIcon pointerIcon = PointerIcon::Hand;  // while enabled
};

// An ordered, immutable chain of elements; each call returns a longer chain.
class Modifier {
 public:
  Modifier() = default;

  Modifier then(ElementPtr e) const;
  Modifier then(const Modifier& other) const;
  std::vector<ElementPtr> elements() const;
  bool empty() const noexcept { return !tail_; }
  std::size_t length() const noexcept { return tail_ ? tail_->length : 0; }
  // Calls f(index, element) for each element, the last first.
  template <class F>
  void forEachFromLast(F&& f) const {
    std::size_t i = length();
    for (const Link* l = tail_.get(); l; l = l->prev.get()) f(--i, l->element);
  }

  // Size and padding.
  Modifier padding(Dp all) const;
  Modifier padding(Dp horizontal, Dp vertical) const;
  Modifier padding(PaddingValues p) const;
  Modifier absolutePadding(Dp left, Dp top, Dp right, Dp bottom) const;
  Modifier size(Dp side) const { return size(side, side); }
  Modifier size(Dp width, Dp height) const;
  Modifier width(Dp w) const;
  Modifier height(Dp h) const;
  Modifier widthIn(Dp min = kUnspecifiedDp, Dp max = kUnspecifiedDp) const;
  Modifier heightIn(Dp min = kUnspecifiedDp, Dp max = kUnspecifiedDp) const;
  Modifier sizeIn(Dp minWidth, Dp minHeight, Dp maxWidth, Dp maxHeight) const;
  Modifier fillMaxWidth(float fraction = 1) const;
  Modifier fillMaxHeight(float fraction = 1) const;
  Modifier fillMaxSize(float fraction = 1) const;
  Modifier wrapContentWidth(HorizontalAlignment align = HorizontalAlignment::CenterHorizontally(),
                            bool unbounded = false) const;
  Modifier wrapContentHeight(VerticalAlignment align = VerticalAlignment::CenterVertically(),
                             bool unbounded = false) const;
  Modifier wrapContentSize(Alignment align = Alignment::Center(), bool unbounded = false) const;
  // Moves the content; offset follows the layout direction, absoluteOffset does not.
  Modifier offset(Dp x, Dp y) const;
  Modifier absoluteOffset(Dp x, Dp y) const;
  Modifier windowInsetsPadding(const Insets& insets, WindowInsetsSides sides = WindowInsetsSides::all()) const;
  // The window's safe drawing area (bars, cut-outs and the keyboard) on the chosen sides.
  Modifier safeDrawingPadding(WindowInsetsSides sides = WindowInsetsSides::all()) const;
  // Lifts content above the on-screen keyboard.
  Modifier imePadding() const;

  // Parent data.
  Modifier weight(float weight, bool fill = true) const;
  Modifier align(Alignment a) const;
  Modifier align(HorizontalAlignment a) const;
  Modifier align(VerticalAlignment a) const;
  Modifier matchParentSize() const;
  Modifier zIndex(float z) const;

  // Drawing.
  Modifier background(Color color, Shape shape = RectangleShape()) const;
  Modifier background(Brush brush, Shape shape = RectangleShape(), float alpha = 1) const;
  Modifier border(Dp width, Color color, Shape shape = RectangleShape()) const;
  Modifier clip(Shape shape) const;
  Modifier alpha(float a) const;
  Modifier scale(float s) const;
  // Gaussian-like blur of what is drawn inside the box, clipped to the box: drawing beyond
  // it neither shows nor bleeds in at the edges.
  Modifier blur(Dp radius) const;
  Modifier drawBehind(std::function<void(DrawScope&)> fn) const;

  // Input. Handlers run after the composition pass that made them: capture by value (state
  // handles and std::function copies), never references to the UI function's locals.
  Modifier clickable(std::function<void()> onClick, ClickableOptions options = {}) const;
  Modifier pointerInput(std::function<void(PointerEvent&, const PointerContext&)> handler) const;
  Modifier verticalScroll(ScrollState& state, bool enabled = true) const;
  Modifier horizontalScroll(ScrollState& state, bool enabled = true) const;
  Modifier focusRequester(FocusRequester& requester) const;
  Modifier onFocusChanged(std::function<void(bool)> fn) const;
  // A keyboard focus stop; while it has focus, keys go to onKey (true: handled).
  Modifier focusable(std::function<bool(const KeyEvent&)> onKey = {}, bool enabled = true) const;
  // The pointer's shape over the box; the innermost element that declares one wins.
  Modifier pointerIcon(PointerIcon icon) const;
  // The way back of a secondary view: Escape, when no focused element and no dismissable
  // modal layer takes it, and Alt+Left call the innermost onBack in the topmost layer.
  Modifier onBack(std::function<void()> onBack) const;

  // Semantics. The block runs at once; what it sets is kept with the chain.
  Modifier semantics(FunctionRef<void(SemanticsConfiguration&)> block, bool mergeDescendants = false) const;
  // Drops what the descendants say and replaces it with what block sets.
  Modifier clearAndSetSemantics(FunctionRef<void(SemanticsConfiguration&)> block) const;
  Modifier testTag(std::string tag) const;

 private:
  struct Link {
    ElementPtr element;
    std::shared_ptr<const Link> prev;
    std::size_t length;
  };
  std::shared_ptr<const Link> tail_;
};

}  // namespace talvora::ui
