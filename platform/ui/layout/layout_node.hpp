#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/base/weak_ref.hpp"
#include "platform/ui/layout/modifier.hpp"

namespace talvora::ui {

class Canvas;
class DrawScope;
class DrawRecord;
class LayoutNode;

// What a node is: how it measures and places its children, what it draws in its content
// box and what it says to assistive technology. Kept on the node across passes, so it may
// cache (text layouts).
class NodeContent {
 public:
  virtual ~NodeContent() = default;
  // Measures and places children (call child->measure, then child->place relative to the
  // content box) and returns the content size.
  virtual Size measure(const MeasureContext& ctx, std::span<LayoutNode* const> children, const Constraints& c);
  virtual void draw(DrawScope&, const Rect&) {}
  // A fingerprint of what draw depends on besides the box, the node's density and direction
  // and the states it reads (see ModifierElement::drawKey); none when not known.
  virtual std::optional<std::uint64_t> drawKey() const { return std::nullopt; }
  virtual void applySemantics(SemanticsConfiguration&) const {}
};

// A node of the layout tree: a modifier chain around content and children, measured with
// constraints and placed by its parent. Owned by its composition group.
class LayoutNode {
 public:
  LayoutNode();
  ~LayoutNode();
  LayoutNode(const LayoutNode&) = delete;
  LayoutNode& operator=(const LayoutNode&) = delete;

  // Composition side.
  void update(const Modifier& modifier, const MeasureContext& ctx);
  template <class C>
  C& content() {
    if constexpr (std::is_final_v<C>) {
      // The exact type: cheaper than a cast that searches the hierarchy, for every node.
      if (const NodeContent* had = content_.get(); had && typeid(*had) == typeid(C)) return static_cast<C&>(*content_);
    } else if (auto* c = dynamic_cast<C*>(content_.get())) {
      return *c;
    }
    content_ = std::make_unique<C>();
    return static_cast<C&>(*content_);
  }
  NodeContent* contentObject() const noexcept { return content_.get(); }
  void setChildren(std::vector<LayoutNode*>&& kids);
  // Takes kids as its children and hands back the ones it had, so that their storage serves
  // again.
  void swapChildren(std::vector<LayoutNode*>& kids);
  const std::vector<LayoutNode*>& children() const noexcept { return children_; }
  LayoutNode* parent() const noexcept { return parent_; }
  const MeasureContext& context() const noexcept { return ctx_; }

  // Layout side.
  Size measure(const Constraints& c);
  void place(Offset position) { position_ = position; }
  Size size() const noexcept { return size_; }
  Offset position() const noexcept { return position_; }
  const ParentData& parentData() const noexcept { return parentData_; }
  // Computes window offsets of this node and its descendants.
  void updateWindowOffsets(Offset parentWindow);
  Offset windowOffset() const noexcept { return window_; }
  Rect boundsInWindow() const { return Rect::fromOffsetSize(window_, size_); }
  Rect contentBox() const { return frameBox(layout_.size()); }
  const Constraints& lastConstraints() const noexcept { return lastConstraints_; }

  void draw(DrawScope& scope);

  // Elements, for input and semantics.
  std::size_t elementCount() const noexcept { return elements_.size(); }
  const ModifierElement& element(std::size_t i) const { return *elements_[i]; }
  ElementState* elementState(std::size_t i) const { return states_[i].get(); }
  // The box element i applies to, in node coordinates.
  Rect elementBox(std::size_t i) const { return frameBox(frameOf_[i]); }
  bool clipsHits() const noexcept { return clipsHits_; }

  // This node's own semantics (elements and content), before merging with descendants.
  SemanticsConfiguration ownSemantics() const;
  bool hasSemantics() const noexcept { return hasSemantics_; }
  // Set by the input router while the node holds the keyboard focus: its semantics then say
  // so, however long ago it was composed.
  void setFocused(bool focused) noexcept { focused_ = focused; }
  bool holdsFocus() const noexcept { return focused_; }
  // Window bounds of the first semantics element's box (the node's box without one).
  Rect semanticsBoundsInWindow() const;

  // Identity that survives as a weak reference: reset when the node is destroyed.
  platform::base::WeakRef<LayoutNode> handle() const { return handle_.ref(); }
  // Rises with each node made: a node made after another came after it on screen.
  std::uint64_t serial() const noexcept { return serial_; }

 private:
  Size measureChain(std::size_t k, const Constraints& c);
  Rect frameBox(std::size_t f) const;
  void drawFrom(DrawScope& scope, std::size_t i);
  void drawContentAndChildren(DrawScope& scope);
  // While a frame records: what this node drew last, so that a node whose draw inputs, place
  // and read states stay the same puts its drawing back instead of drawing it.
  struct DrawMemory;
  class DrawReads;
  void record(DrawScope& scope, DrawRecord& record);
  // Whether the memo of this node, and those of the children drawn in it, hold what drawing
  // them now would record (the place where it starts aside); once per recorded frame.
  bool memoHolds(const Canvas& canvas, std::uint64_t frame);
  // A fingerprint of everything this node's own drawing depends on but the place it is drawn
  // at and the states it reads; none when an element or the content cannot say.
  std::optional<std::uint64_t> drawInputs() const;
  std::unique_ptr<DrawMemory> memory_;

  std::unique_ptr<NodeContent> content_;
  Modifier modifier_;
  std::vector<ElementPtr> elements_;
  std::vector<std::unique_ptr<ElementState>> states_;
  std::vector<std::size_t> layout_;   // indices of layout elements
  std::vector<std::size_t> frameOf_;  // per element: the frame it applies to
  // Frame f: the box inside the first f layout elements, relative to the node.
  std::vector<Offset> frameOffset_;
  std::vector<Size> frameSize_;
  std::vector<Offset> innerOffset_;
  ParentData parentData_;
  MeasureContext ctx_;
  bool clipsHits_ = false;
  bool hasSemantics_ = false;
  bool focused_ = false;

  LayoutNode* parent_ = nullptr;
  std::vector<LayoutNode*> children_;
  Size size_;
  Offset position_;
  Offset window_;
  Constraints lastConstraints_;
  platform::base::WeakRefSource<LayoutNode> handle_{this};
  std::uint64_t serial_;
};

}  // namespace talvora::ui
