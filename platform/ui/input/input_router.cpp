#include "platform/ui/input/input_router.hpp"

#include "platform/ui/input/scroll_gesture.hpp"

#include <algorithm>

#include "platform/async/cancellation.hpp"
#include "platform/async/time.hpp"
#include "platform/ui/input/focus.hpp"
#include "platform/ui/input/scroll_gesture.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/layout/modal_layer.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ui {

void PointerContext::claimGesture() const {
  if (router) router->claim(node);
}

template <class F>
void InputRouter::contained(F&& fn) {
  try {
    fn();
  } catch (...) {
    if (!async::isCancellation(std::current_exception())) composition_.reportError(std::current_exception());
  }
}

void InputRouter::hitTest(LayoutNode* node, Offset p, std::vector<Target>& out, unsigned kinds) {
  const Rect bounds = node->boundsInWindow();
  if (node->clipsHits() && !bounds.contains(p)) return;
  const auto& kids = node->children();
  if (!kids.empty()) {
    std::vector<LayoutNode*> order(kids.begin(), kids.end());
    std::stable_sort(order.begin(), order.end(),
                     [](LayoutNode* a, LayoutNode* b) { return a->parentData().zIndex < b->parentData().zIndex; });
    // The topmost child with a handler under the pointer takes the event; the ones below do not.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const std::size_t before = out.size();
      hitTest(*it, p, out, kinds);
      if (out.size() > before) break;
    }
  }
  for (std::size_t i = node->elementCount(); i-- > 0;) {
    if (!(node->element(i).kinds() & kinds)) continue;
    if (node->elementBox(i).translate(node->windowOffset()).contains(p)) out.push_back({node->handle(), i});
  }
}

void InputRouter::claim(LayoutNode* node) {
  claimed_ = true;
  claimedNode_ = node;
}

std::int64_t InputRouter::nowMillis() const { return async::timeService(composition_.executor()).nowMillis(); }

void InputRouter::dispatch(std::vector<Target>& targets, PointerEvent e) {
  e.uptimeMillis = nowMillis();
  for (std::size_t t = 0; t < targets.size(); ++t) {
    LayoutNode* node = targets[t].node.get();
    const std::size_t i = targets[t].element;
    if (!node || i >= node->elementCount() || !(node->element(i).kinds() & ModifierElement::Pointer)) continue;
    PointerEvent local = e;
    local.position = e.windowPosition - node->windowOffset();
    PointerContext ctx{&composition_, this, node, node->elementBox(i), node->context().density};
    const bool wasClaimed = claimed_;
    contained([&] { node->element(i).onPointer(node->elementState(i), local, ctx); });
    e.consumed = e.consumed || local.consumed;
    if (!wasClaimed && claimed_) {
      // The claiming handler keeps the gesture; everyone else hears that it ended.
      Target keep = targets[t];
      std::vector<Target> others;
      for (std::size_t o = 0; o < targets.size(); ++o)
        if (o != t) others.push_back(targets[o]);
      PointerEvent cancel = e;
      cancel.type = PointerEventType::Cancel;
      for (auto& o : others) {
        LayoutNode* on = o.node.get();
        if (!on || o.element >= on->elementCount()) continue;
        PointerContext octx{&composition_, this, on, on->elementBox(o.element), on->context().density};
        contained([&] { on->element(o.element).onPointer(on->elementState(o.element), cancel, octx); });
      }
      if (&targets == &path_) {
        path_ = {keep};
        return;
      }
      targets = {keep};
      return;
    }
  }
}

void InputRouter::pointerDown(Offset p) {
  pointer_ = p;
  path_.clear();
  pressIcon_ = pointerIcon();
  claimed_ = false;
  hitTest(&composition_.rootNode(), p, path_, ModifierElement::Pointer);
  if (focus_) {
    LayoutNode* f = focusedNode();
    bool inPath = false;
    for (auto& t : path_) {
      if (LayoutNode* n = t.node.get(); n && n == f) inPath = true;
    }
    if (!inPath) clearFocus();
  }
  PointerEvent e{PointerEventType::Press, {}, p};
  dispatch(path_, e);
}

void InputRouter::pointerMove(Offset p) {
  pointer_ = p;
  if (path_.empty()) return;
  dispatch(path_, PointerEvent{PointerEventType::Move, {}, p});
}

void InputRouter::pointerUp(Offset p) {
  pointer_ = p;
  if (path_.empty()) return;
  auto path = path_;
  dispatch(path, PointerEvent{PointerEventType::Release, {}, p});
  path_.clear();
  claimed_ = false;
}

void InputRouter::pointerCancel() {
  auto path = std::move(path_);
  path_.clear();
  dispatch(path, PointerEvent{PointerEventType::Cancel, {}, {}});
  claimed_ = false;
}

void InputRouter::wheel(Offset p, Offset delta, bool shift) {
  if (shift) delta = {delta.y, delta.x};
  std::vector<Target> targets;
  hitTest(&composition_.rootNode(), p, targets, ModifierElement::Pointer);
  PointerEvent e{PointerEventType::Scroll, {}, p, delta};
  e.uptimeMillis = nowMillis();
  for (auto& t : targets) {
    LayoutNode* node = t.node.get();
    if (!node || t.element >= node->elementCount()) continue;
    PointerEvent local = e;
    local.position = p - node->windowOffset();
    PointerContext ctx{&composition_, this, node, node->elementBox(t.element), node->context().density};
    contained([&] { node->element(t.element).onPointer(node->elementState(t.element), local, ctx); });
    if (local.consumed) return;
  }
}

void InputRouter::setHovered(std::vector<Target> next) {
  auto same = [](const Target& a, const Target& b) { return a.element == b.element && a.node.sameObject(b.node); };
  auto notify = [this](const Target& t, bool on) {
    LayoutNode* node = t.node.get();
    if (!node || t.element >= node->elementCount()) return;
    contained([&] { node->element(t.element).onHoverChanged(node->elementState(t.element), on); });
  };
  for (const Target& old : hovered_)
    if (std::none_of(next.begin(), next.end(), [&](const Target& n) { return same(n, old); })) notify(old, false);
  for (const Target& n : next)
    if (std::none_of(hovered_.begin(), hovered_.end(), [&](const Target& old) { return same(n, old); }))
      notify(n, true);
  hovered_ = std::move(next);
}

void InputRouter::pointerHover(Offset p) {
  pointer_ = p;
  std::vector<Target> under;
  hitTest(&composition_.rootNode(), p, under, ModifierElement::Pointer);
  setHovered(std::move(under));
}

void InputRouter::pointerExit() {
  pointer_.reset();
  setHovered({});
}

PointerIcon InputRouter::pointerIcon() {
  if (!path_.empty()) return pressIcon_;
  if (!pointer_) return PointerIcon::Default;
  // Pointer handlers without a shape of their own (a sheet over a list) keep the arrow and
  // hide what lies below them.
  std::vector<Target> under;
  hitTest(&composition_.rootNode(), *pointer_, under, ModifierElement::Pointer | ModifierElement::Icon);
  for (const auto& t : under) {
    LayoutNode* node = t.node.get();
    if (node && t.element < node->elementCount() && (node->element(t.element).kinds() & ModifierElement::Icon)) {
      return node->element(t.element).pointerIcon();
    }
  }
  return PointerIcon::Default;
}

LayoutNode* InputRouter::focusedNode() const {
  if (!focus_) return nullptr;
  return focus_->node.get();
}

bool InputRouter::isFocused(const LayoutNode* node) const {
  focusMoves_.value();
  return node && focusedNode() == node;
}

void InputRouter::notifyFocus(LayoutNode* node, bool focused) {
  if (!node) return;
  node->setFocused(focused);
  for (std::size_t i = 0; i < node->elementCount(); ++i) {
    contained([&] { node->element(i).onFocusChanged(node->elementState(i), focused); });
  }
}

void InputRouter::focus(LayoutNode* node, std::size_t element) {
  LayoutNode* old = focusedNode();
  if (old == node && focus_ && focus_->element == element) return;
  notifyFocus(old, false);
  focus_ = Target{node->handle(), element};
  focusSerial_ = node->serial();
  firstWanted_ = false;
  // Where to look for its successor should the node leave the tree.
  focusAncestors_.clear();
  for (LayoutNode* a = node->parent(); a; a = a->parent()) focusAncestors_.push_back(a->handle());
  notifyFocus(node, true);
  focusMoves_.update([](std::uint64_t n) { return n + 1; });
  const bool wanted = hasTextInputFocus();
  if (wanted != textWanted_) {
    textWanted_ = wanted;
    if (textListener_) textListener_(wanted);
  }
}

void InputRouter::clearFocus() {
  LayoutNode* old = focusedNode();
  focus_.reset();
  notifyFocus(old, false);
  focusMoves_.update([](std::uint64_t n) { return n + 1; });
  if (textWanted_) {
    textWanted_ = false;
    if (textListener_) textListener_(false);
  }
}

namespace {
bool findRequester(LayoutNode* node, const void* id, LayoutNode*& outNode, std::size_t& outElement) {
  for (std::size_t i = 0; i < node->elementCount(); ++i) {
    if (node->element(i).focusRequesterId() == id) {
      // Focus goes to the first focus element of the node from here on, else this one.
      std::size_t target = i;
      for (std::size_t j = i; j < node->elementCount(); ++j) {
        if ((node->element(j).kinds() & ModifierElement::Focus) && !node->element(j).focusRequesterId()) {
          target = j;
          break;
        }
      }
      outNode = node;
      outElement = target;
      return true;
    }
  }
  for (LayoutNode* c : node->children())
    if (findRequester(c, id, outNode, outElement)) return true;
  return false;
}
}  // namespace

void InputRouter::requestFocus(const void* requesterId) {
  LayoutNode* node = nullptr;
  std::size_t element = 0;
  if (findRequester(&composition_.rootNode(), requesterId, node, element)) focus(node, element);
}

bool InputRouter::hasTextInputFocus() const {
  focusMoves_.value();
  LayoutNode* n = focusedNode();
  return n && focus_->element < n->elementCount() && n->element(focus_->element).acceptsTextInput();
}

std::optional<Rect> InputRouter::textInputRect() const {
  LayoutNode* n = focusedNode();
  if (!n || !hasTextInputFocus()) return std::nullopt;
  return n->boundsInWindow();
}

namespace {

// The topmost modal layer among the root's children, else null.
LayoutNode* topmostLayer(LayoutNode& root) {
  LayoutNode* top = nullptr;
  for (LayoutNode* c : root.children())
    if (isModalLayer(*c) && (!top || c->parentData().zIndex >= top->parentData().zIndex)) top = c;
  return top;
}

// Focus stops in reading order: the order of the tree, whose rows already run from the
// right in a right-to-left layout; children with a higher z-index come later.
void collectStops(LayoutNode* node, std::vector<std::pair<LayoutNode*, std::size_t>>& out) {
  for (std::size_t i = 0; i < node->elementCount(); ++i) {
    if (node->element(i).isFocusStop()) {
      out.emplace_back(node, i);
      break;  // one stop per node
    }
  }
  std::vector<LayoutNode*> order(node->children().begin(), node->children().end());
  std::stable_sort(order.begin(), order.end(),
                   [](LayoutNode* a, LayoutNode* b) { return a->parentData().zIndex < b->parentData().zIndex; });
  for (LayoutNode* c : order) collectStops(c, out);
}

}  // namespace

namespace {

// The innermost lazy list around a node, with its element.
std::pair<LayoutNode*, const ScrollGestureElement*> lazyContainerOf(LayoutNode* n) {
  for (LayoutNode* a = n ? n->parent() : nullptr; a; a = a->parent()) {
    for (std::size_t i = 0; i < a->elementCount(); ++i) {
      const auto* scroll = dynamic_cast<const ScrollGestureElement*>(&a->element(i));
      if (scroll && scroll->makesOnlyWhatShows()) return {a, scroll};
    }
  }
  return {nullptr, nullptr};
}

bool isInside(const LayoutNode* n, const LayoutNode* ancestor) {
  for (; n; n = n->parent())
    if (n == ancestor) return true;
  return false;
}

}  // namespace

bool InputRouter::inTree(const LayoutNode* n) const {
  const LayoutNode* root = &composition_.rootNode();
  for (; n; n = n->parent())
    if (n == root) return true;
  return false;
}

bool InputRouter::focusFirstIn(LayoutNode* scope, std::optional<std::uint64_t> madeAfter) {
  if (!scope) scope = topmostLayer(composition_.rootNode());
  std::vector<std::pair<LayoutNode*, std::size_t>> stops;
  collectStops(scope ? scope : &composition_.rootNode(), stops);
  if (stops.empty()) return false;
  // The first of what shows: nothing scrolls for it. Of what came in the place of a node that
  // left, the first stop of the first part made after it (a screen that took the place of a
  // list, not the header that stayed), else the first stop made after it.
  auto first = stops.begin();
  if (madeAfter && scope) {
    auto made = [&](const LayoutNode* n) { return n->serial() > *madeAfter; };
    const LayoutNode* part = nullptr;
    for (const LayoutNode* c : scope->children())
      if (made(c) && std::any_of(stops.begin(), stops.end(), [&](const auto& s) { return isInside(s.first, c); })) {
        part = c;
        break;
      }
    auto fresh = std::find_if(stops.begin(), stops.end(),
                              [&](const auto& s) { return part ? isInside(s.first, part) : made(s.first); });
    if (fresh != stops.end()) first = fresh;
  }
  focus(first->first, first->second);
  return true;
}

void InputRouter::followContent(bool on) {
  if (on == followsContent_) return;
  followsContent_ = on;
  // A layer shown already is no news.
  LayoutNode* top = topmostLayer(composition_.rootNode());
  layer_ = top ? top->handle() : platform::base::WeakRef<LayoutNode>{};
  opened_.clear();
}

void InputRouter::setFocusFollowsContent(bool on) {
  followContent(on);
  // Nothing to focus yet (the controls are still disabled): the first that can be, once it can.
  firstWanted_ = on && !focusedNode() && !focusFirstIn(nullptr);
}

void InputRouter::settled() {
  if (moving_) return;  // a list made more items for the move: its stops come and go
  LayoutNode* top = topmostLayer(composition_.rootNode());
  // A layer that went is gone from its handle too: the last one opened says so.
  const LayoutNode* lastOpened = opened_.empty() ? nullptr : opened_.back().layer.get();
  const bool openedGone = !opened_.empty() && !(lastOpened && inTree(lastOpened));
  const bool layerMoved = openedGone || !(top ? layer_.sameObject(top->handle()) : layer_.get() == nullptr);
  if (followsContent_ && layerMoved) {
    layer_ = top ? top->handle() : platform::base::WeakRef<LayoutNode>{};
    // Layers that went: the focus goes back to what held it before the last of them.
    std::optional<std::optional<Target>> back;
    while (!opened_.empty()) {
      LayoutNode* l = opened_.back().layer.get();
      if (l && inTree(l)) break;
      back = opened_.back().opener;
      opened_.pop_back();
    }
    const bool fresh = top && (opened_.empty() || !opened_.back().layer.sameObject(top->handle()));
    if (fresh) {
      opened_.push_back({top->handle(), focus_});
      if (!focusFirstIn(top)) {
        // Nothing to focus in it yet: looked at again after the next layout.
        opened_.pop_back();
        layer_ = {};
      }
      return;
    }
    if (back) {
      LayoutNode* n = *back ? (*back)->node.get() : nullptr;
      if (n && inTree(n) && (*back)->element < n->elementCount()) {
        focus(n, (*back)->element);
        revealFocused();
        return;
      }
    }
  }
  if (firstWanted_ && !focus_) firstWanted_ = !focusFirstIn(nullptr);
  if (!focus_) return;
  LayoutNode* n = focusedNode();
  if (n && inTree(n)) return;
  // The node left the tree: keys no longer go to it. What took its place gets the focus:
  // the nearest of its old ancestors still shown holds it.
  LayoutNode* scope = nullptr;
  for (const auto& a : focusAncestors_) {
    LayoutNode* candidate = a.get();
    if (candidate && inTree(candidate)) {
      scope = candidate;
      break;
    }
  }
  clearFocus();
  if (followsContent_ && !focusFirstIn(scope, focusSerial_)) firstWanted_ = !focusFirstIn(nullptr);
}

bool InputRouter::moveFocus(bool forward) {
  moving_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{moving_};
  std::vector<std::pair<LayoutNode*, std::size_t>> stops;
  LayoutNode* current = focusedNode();
  std::size_t at = 0, next = 0;
  auto choose = [&] {
    stops.clear();
    LayoutNode* scope = topmostLayer(composition_.rootNode());
    collectStops(scope ? scope : &composition_.rootNode(), stops);
    if (stops.empty()) return false;
    at = stops.size();
    for (std::size_t i = 0; i < stops.size(); ++i)
      if (stops[i].first == current) at = i;
    if (at == stops.size())
      next = forward ? 0 : stops.size() - 1;
    else
      next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    return true;
  };
  if (!choose()) return false;
  // Leaving a lazy list at the last item it made: it may have more past its edge, made once
  // they come into view. Moved on in growing steps until one is.
  for (float step = 8; at != stops.size() && step < 4096; step *= 2) {
    // Found afresh each time: the frame below makes new elements.
    const auto [list, scroll] = lazyContainerOf(current);
    const bool wraps = forward ? next <= at : next >= at;
    if (!list || !(wraps || !isInside(stops[next].first, list))) break;
    if (!scroll->nudge(forward ? step : -step)) break;
    composition_.frame(composition_.windowSize(), nullptr);
    current = focusedNode();
    if (!choose()) return false;
  }
  focus(stops[next].first, stops[next].second);
  revealFocused();
  return true;
}

void InputRouter::revealFocused() {
  LayoutNode* n = focusedNode();
  if (!n) return;
  // Each enclosing scroll container in turn, innermost first; what one scrolls moves the
  // item for the next.
  Rect item = n->boundsInWindow();
  for (LayoutNode* a = n->parent(); a; a = a->parent()) {
    for (std::size_t i = 0; i < a->elementCount(); ++i) {
      const auto* scroll = dynamic_cast<const ScrollGestureElement*>(&a->element(i));
      if (!scroll) continue;
      const Rect view = a->elementBox(i).translate(a->windowOffset());
      if (scroll->isVertical()) {
        item = item.translate({0, -scroll->reveal(item.top, item.bottom, view.top, view.bottom)});
      } else {
        item = item.translate({-scroll->reveal(item.left, item.right, view.left, view.right), 0});
      }
    }
  }
}

bool InputRouter::key(const KeyEvent& e) {
  // Alt+Left is Back wherever the focus is, as the desktop has it; where nothing goes back
  // the key is the focused element's.
  if (e.key == Key::Left && e.alt && !e.ctrl && !e.shift) {
    LayoutNode* layer = topmostLayer(composition_.rootNode());
    if (auto back = backRequest(layer ? *layer : composition_.rootNode())) {
      contained([&] { back(); });
      return true;
    }
  }
  LayoutNode* n = focusedNode();
  bool handled = false;
  if (n && focus_->element < n->elementCount()) {
    const std::size_t i = focus_->element;
    contained([&] { handled = n->element(i).onKey(n->elementState(i), e); });
  }
  if (handled) return true;
  if (e.key == Key::Tab && !e.ctrl) {
    // From now on the focus follows what opens and closes.
    followContent(true);
    return moveFocus(!e.shift);
  }
  if (e.key == Key::Escape) {
    LayoutNode* layer = topmostLayer(composition_.rootNode());
    auto dismiss = layer ? modalDismissRequest(*layer) : nullptr;
    if (!dismiss) dismiss = backRequest(layer ? *layer : composition_.rootNode());
    if (!dismiss) return false;
    contained([&] { dismiss(); });
    return true;
  }
  return false;
}

void InputRouter::text(const TextInputEvent& e) {
  LayoutNode* n = focusedNode();
  if (!n || focus_->element >= n->elementCount()) return;
  const std::size_t i = focus_->element;
  contained([&] { n->element(i).onTextInput(n->elementState(i), e); });
}

}  // namespace talvora::ui
