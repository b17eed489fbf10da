/*
 * Takes a node from composition to drawing. update stores the modifier chain and finds which
 * elements take part in layout; measure then runs through those to the content and keeps a frame
 * for each, which placement and drawing build on. Since update clears the frames, measure has to
 * follow it. draw passes through the drawing elements to the content and children, or, on a
 * recording canvas, replays the node's memo as long as its inputs, the states it read and its
 * children's memos are unchanged.
 */
#include "platform/ui/layout/layout_node.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <typeinfo>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

// Marks the node's memo stale when a state its drawing read changes, and passes the change
// on to the composition that was reading.
class LayoutNode::DrawReads final : public detail::InvalidationSink {
 public:
  // Passes changes to the reader outside every node's (a parent's passes them on itself).
  DrawReads(LayoutNode* node, const detail::ReadScope& outer) : node_(node), outer_(outer.sink) {
    // Going past the parent's sink means that a change read by a child marks only the child's memo
    // stale; memoHolds finds that out by asking the children.
    if (auto* parent = dynamic_cast<DrawReads*>(outer.raw)) outer_ = parent->outer_;
  }
  void invalidate(Phase phase) override;
  // The sink is shared and may outlive its node. After this it still passes changes outward.
  void forget() noexcept { node_ = nullptr; }

 private:
  LayoutNode* node_;
  std::weak_ptr<detail::InvalidationSink> outer_;
};

// Made when the node is first recorded; nodes that are only drawn directly have none.
struct LayoutNode::DrawMemory {
  DrawMemo memo;
  Canvas::RecordPlace place;
  std::optional<std::uint64_t> inputs;  // none: nothing to put back
  bool stale = false;
  std::uint64_t checked = 0;  // the frame memoHolds last answered for
  // The answer given for the frame in checked.
  bool holds = false;
  std::shared_ptr<DrawReads> reads;
};

// Only sets a mark; the memo is replaced at the next recording. The outer reader is held weakly
// and may be gone.
void LayoutNode::DrawReads::invalidate(Phase phase) {
  if (node_ && node_->memory_) node_->memory_->stale = true;
  if (auto outer = outer_.lock()) outer->invalidate(phase);
}

// Starting from the minimums gives a node without children its smallest allowed size. The maximum
// isn't applied here but by measureChain.
Size NodeContent::measure(const MeasureContext&, std::span<LayoutNode* const> children, const Constraints& c) {
  // Default: stack children at the top-left, as large as the largest.
  Size s{c.minWidth, c.minHeight};
  for (LayoutNode* child : children) {
    Size cs = child->measure(c.loosen());
    child->place({0, 0});
    s.width = std::max(s.width, cs.width);
    s.height = std::max(s.height, cs.height);
  }
  return s;
}

namespace {
// Atomic, so that serials stay distinct across threads; nothing else depends on the order, hence
// relaxed.
std::atomic<std::uint64_t> nodesMade{0};
}  // namespace

LayoutNode::LayoutNode() : serial_(nodesMade.fetch_add(1, std::memory_order_relaxed)) {}

LayoutNode::~LayoutNode() {
  handle_.revoke();
  if (memory_ && memory_->reads) memory_->reads->forget();
}

void LayoutNode::update(const Modifier& modifier, const MeasureContext& ctx) {
  ctx_ = ctx;
  // Lets an element find the enclosing nodes while measuring, as the insets padding does.
  ctx_.node = this;
  modifier_ = modifier;
  // In place: every node is updated at every recomposition, and its chain mostly keeps its
  // length, so the vectors keep their storage.
  const std::size_t count = modifier.length(), had = elements_.size();
  // Only grows here. Shrinking waits until after the walk, which compares the new elements with
  // the old ones in place.
  if (count > had) {
    elements_.resize(count);
    states_.resize(count);
  }
  modifier.forEachFromLast([&](std::size_t i, const ElementPtr& next) {
    bool same = false;
    if (i < had && states_[i]) {
      // Named references: a call inside typeid's operand draws clang's side-effect warning.
      const ModifierElement& was = *elements_[i];
      const ModifierElement& wanted = *next;
      // State belongs to a position and a type: new parameters keep it, but an element inserted
      // earlier shifts the rest, and those that meet another type start afresh.
      same = typeid(was) == typeid(wanted);
    }
    if (!same) states_[i] = next->createState();
    elements_[i] = next;
  });
  elements_.resize(count);
  states_.resize(count);
  layout_.clear();
  frameOf_.assign(elements_.size(), 0);
  parentData_ = {};
  clipsHits_ = false;
  hasSemantics_ = false;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const unsigned k = elements_[i]->kinds();
    // Set before the push, so a layout element gets the frame outside itself. For padding, a
    // drawing element and size, layout_ is 0, 2 and frameOf_ is 0, 1, 1.
    frameOf_[i] = layout_.size();
    if (k & ModifierElement::Layout) layout_.push_back(i);
    if (k & ModifierElement::ParentDataKind) elements_[i]->applyParentData(parentData_);
    if (k & ModifierElement::ClipHits) clipsHits_ = true;
    if (k & ModifierElement::Semantics) hasSemantics_ = true;
  }
  // One frame more than there are layout elements: the last belongs to the content.
  frameOffset_.assign(layout_.size() + 1, Offset{});
  frameSize_.assign(layout_.size() + 1, Size{});
  innerOffset_.assign(layout_.size() + 1, Offset{});
}

void LayoutNode::setChildren(std::vector<LayoutNode*>&& kids) {
  children_ = std::move(kids);
  for (LayoutNode* c : children_) c->parent_ = this;
}

// Hands the previous list back in kids, so the caller can reuse its storage.
void LayoutNode::swapChildren(std::vector<LayoutNode*>& kids) {
  children_.swap(kids);
  for (LayoutNode* c : children_) c->parent_ = this;
}

Size LayoutNode::measure(const Constraints& c) {
  lastConstraints_ = c;
  size_ = measureChain(0, c);
  // Frame offsets from the inner offsets each layout element reported.
  frameOffset_[0] = {0, 0};
  // Each inner offset is relative to the frame around it, so a running sum gives offsets from the
  // node's corner: paddings of 10 and 5 put the frames at 0, 10 and 15.
  for (std::size_t k = 1; k <= layout_.size(); ++k) frameOffset_[k] = frameOffset_[k - 1] + innerOffset_[k];
  return size_;
}

// Each layout element gets the rest of the chain as next and decides the limits it passes on. Past
// the last one the content is measured, or the default stacking if there is none, and held to the
// limits.
Size LayoutNode::measureChain(std::size_t k, const Constraints& c) {
  Size s;
  if (k == layout_.size()) {
    s = content_ ? content_->measure(ctx_, children_, c) : NodeContent().measure(ctx_, children_, c);
    s = c.constrain(s);
  } else {
    Offset inner;
    auto next = [&](const Constraints& ic) { return measureChain(k + 1, ic); };
    s = elements_[layout_[k]]->measure(ctx_, c, next, inner);
    // Stored one further on, because it places the frame inside this one.
    innerOffset_[k + 1] = inner;
  }
  frameSize_[k] = s;
  return s;
}

Rect LayoutNode::frameBox(std::size_t f) const {
  if (f >= frameSize_.size()) return Rect::fromOffsetSize({}, size_);
  return Rect::fromOffsetSize(frameOffset_[f], frameSize_[f]);
}

// Children are positioned relative to the content's frame, so its offset is added on the way down.
// Run this after measuring and placing, or the offsets are out of date.
void LayoutNode::updateWindowOffsets(Offset parentWindow) {
  window_ = parentWindow + position_;
  const Offset content = frameOffset_.empty() ? Offset{} : frameOffset_.back();
  for (LayoutNode* c : children_) c->updateWindowOffsets(window_ + content);
}

void LayoutNode::draw(DrawScope& scope) {
  if (const RepaintFilter* filter = scope.repaintFilter(); filter && filter->skips(this)) return;
  // Set for each node, as the scope is shared and may still carry another node's values.
  scope.setDensity(ctx_.density);
  scope.setLayoutDirection(ctx_.direction);
  if (DrawRecord* r = scope.canvas().record()) {
    record(scope, *r);
    return;
  }
  drawFrom(scope, 0);
}

void LayoutNode::record(DrawScope& scope, DrawRecord& record) {
  const Canvas& canvas = scope.canvas();
  if (!memory_) memory_ = std::make_unique<DrawMemory>();
  DrawMemory& m = *memory_;
  const Canvas::RecordPlace place = canvas.recordPlace();
  // A memo counts only at the place on the canvas where it was recorded; elsewhere the node draws
  // again.
  if (m.place == place && memoHolds(canvas, record.serial())) {
    record.replay(this, m.memo);
    return;
  }
  m.place = place;
  // Without inputs the memo doesn't hold, so a drawing that is cut short is never replayed. stale
  // is cleared before drawing, so a change that arrives meanwhile isn't lost.
  m.inputs.reset();
  m.stale = false;
  // The states the drawing reads make this memo stale when they change.
  std::optional<detail::ScopedReader> reads;
  if (const detail::ReadScope* outer = detail::currentReadScope()) {
    if (!m.reads) m.reads = std::make_shared<DrawReads>(this, *outer);
    reads.emplace(m.reads, Phase::Draw);
  }
  record.beginNode(this, &m.memo);
  drawFrom(scope, 0);
  record.endNode();
  // Set last, once the memo is complete.
  m.inputs = drawInputs();
}

bool LayoutNode::memoHolds(const Canvas& canvas, std::uint64_t frame) {
  DrawMemory* m = memory_.get();
  if (!m) return false;
  // Answers once per frame, so a subtree isn't walked again for each ancestor that asks.
  if (m->checked == frame) return m->holds;
  m->checked = frame;
  // Set before the checks, so the early return leaves the right answer behind.
  m->holds = false;
  if (m->stale || !m->inputs || !m->memo.whole() || drawInputs() != m->inputs || !canvas.picturesAsRecorded(m->memo))
    return false;
  // The inputs name the children: those the memo drew are these, still alive.
  bool holds = true;
  m->memo.forEachChild([&](const DrawMemo::Child& c) {
    if (!holds) return;
    auto* child = static_cast<LayoutNode*>(const_cast<void*>(c.key));
    // A child recorded again since then has a new capture, which makes this memo outdated even if
    // the child's own holds.
    holds = child->memory_ && &child->memory_->memo == c.memo && c.memo->capture() == c.capture &&
            child->memoHolds(canvas, frame);
  });
  m->holds = holds;
  return holds;
}

// A hash of what this node's drawing depends on. One element or content without a key gives none,
// and the node is then drawn anew each time.
std::optional<std::uint64_t> LayoutNode::drawInputs() const {
  DrawHash h;
  h.add(ctx_.density.density).add(ctx_.density.fontScale).add(static_cast<std::uint64_t>(ctx_.direction));
  h.add(size_.width).add(size_.height);
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (!(elements_[i]->kinds() & ModifierElement::Draw)) continue;
    const std::optional<std::uint64_t> key = elements_[i]->drawKey();
    if (!key) return std::nullopt;
    h.add(std::uint64_t{i}).add(*key).add(elementBox(i));
  }
  h.add(contentBox());
  if (content_) {
    const std::optional<std::uint64_t> key = content_->drawKey();
    if (!key) return std::nullopt;
    h.add(*key);
  }
  for (const LayoutNode* c : children_) {
    // Children count by address, position and z-index only; memoHolds checks what they draw.
    h.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c)));
    h.add(c->position_.x).add(c->position_.y).add(c->parentData_.zIndex);
  }
  return h.add(std::uint64_t{children_.size()}).value();
}

// The next drawing element gets everything after it as inner and chooses when to run it, so it can
// draw behind its content, over it or both. Elements without drawing are passed over.
void LayoutNode::drawFrom(DrawScope& scope, std::size_t i) {
  for (; i < elements_.size(); ++i) {
    if (elements_[i]->kinds() & ModifierElement::Draw) {
      const std::size_t at = i;
      auto inner = [&] { drawFrom(scope, at + 1); };
      elements_[at]->draw(scope, elementBox(at), inner, states_[at].get());
      return;
    }
  }
  drawContentAndChildren(scope);
}

void LayoutNode::drawContentAndChildren(DrawScope& scope) {
  const Rect box = contentBox();
  if (content_) {
    // Drawing elements work with their own boxes, so the size is set to the content's before it
    // draws.
    scope.setSize(box.size());
    content_->draw(scope, box);
  }
  if (children_.empty()) return;
  Canvas& canvas = scope.canvas();
  auto drawChild = [&](LayoutNode* child) {
    canvas.save();
    canvas.translate(box.left + child->position_.x, box.top + child->position_.y);
    child->draw(scope);
    canvas.restore();
  };
  bool anyZ = false;
  // Without z-indexes the children are drawn straight from the list, which saves a copy and a
  // sort.
  for (LayoutNode* c : children_) anyZ = anyZ || c->parentData_.zIndex != 0;
  if (!anyZ) {
    for (LayoutNode* c : children_) drawChild(c);
    return;
  }
  std::vector<LayoutNode*> order = children_;
  // A higher z-index is drawn later and so on top; the stable sort keeps equal ones in child
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [](LayoutNode* a, LayoutNode* b) { return a->parentData_.zIndex < b->parentData_.zIndex; });
  for (LayoutNode* c : order) drawChild(c);
}

// Uses the outermost semantics element's box, so padding placed before it in the chain is left
// out.
Rect LayoutNode::semanticsBoundsInWindow() const {
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i]->kinds() & ModifierElement::Semantics) return elementBox(i).translate(window_);
  }
  return boundsInWindow();
}

SemanticsConfiguration LayoutNode::ownSemantics() const {
  SemanticsConfiguration config;
  bool cleared = false;
  for (std::size_t i = 0; i < elements_.size() && !cleared; ++i) {
    if (!(elements_[i]->kinds() & ModifierElement::Semantics)) continue;
    elements_[i]->applySemantics(config);
    // Elements inside a clear-and-set, and the node's own content, say nothing more.
    cleared = config.clearsDescendants;
  }
  if (!cleared && content_) content_->applySemantics(config);
  // Applied last, so the focus is reported even when an element cleared the rest.
  if (focused_) config.focused = true;
  return config;
}

}  // namespace talvora::ui
