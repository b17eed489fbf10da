/*
 * Supplies the elements through which the input router finds focus targets, passes them keys,
 * reports focus changes and looks up Back actions. They hold just a callback or an identity; which
 * node has focus is the router's to know, and FocusRequester merely forwards to it. Building the
 * focusRequester modifier during composition connects a requester to its router, and until then
 * its calls do nothing.
 */
#include "platform/ui/input/focus.hpp"

#include "platform/ui/input/input_router.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ui {

void FocusRequester::requestFocus() {
  if (router_) router_->requestFocus(this);
}

// Clears the focus whoever holds it, not just when it is on this requester's node.
void FocusRequester::freeFocus() {
  if (router_) router_->clearFocus();
}

namespace {

// Marks a node by the requester's address. The router prefers the first other Focus element after
// this one on the same node, so a focusable belongs behind it in the chain.
class FocusRequesterElement final : public ModifierElement {
 public:
  explicit FocusRequesterElement(const FocusRequester* r) : requester_(r) {}
  unsigned kinds() const override { return Focus; }
  const void* focusRequesterId() const override { return requester_; }

 private:
  const FocusRequester* requester_;
};

// Needs no kind: the router tells every element of a node about focus, whichever of them took it.
class FocusObserverElement final : public ModifierElement {
 public:
  explicit FocusObserverElement(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
  unsigned kinds() const override { return 0; }
  void onFocusChanged(ElementState*, bool focused) const override {
    if (fn_) fn_(focused);
  }

 private:
  std::function<void(bool)> fn_;
};

class FocusableElement final : public ModifierElement {
 public:
  FocusableElement(std::function<bool(const KeyEvent&)> fn, bool enabled) : fn_(std::move(fn)), enabled_(enabled) {}
  unsigned kinds() const override { return enabled_ ? Focus : 0u; }
  bool isFocusStop() const override { return enabled_; }
  // False without a handler, so that Tab and Escape still reach the router's own handling.
  bool onKey(ElementState*, const KeyEvent& k) const override { return enabled_ && fn_ && fn_(k); }

 private:
  std::function<bool(const KeyEvent&)> fn_;
  bool enabled_;
};

class BackElement final : public ModifierElement {
 public:
  explicit BackElement(std::function<void()> fn) : fn_(std::move(fn)) {}
  unsigned kinds() const override { return 0; }
  const std::function<void()>& onBack() const { return fn_; }

 private:
  std::function<void()> fn_;
};

// Walks parents before children and lets each hit replace the last: with handlers on a parent and
// its two children, the second child's wins. Empty callbacks are passed over, so they do not hide
// an outer one.
void findBack(const LayoutNode& node, std::function<void()>& found) {
  for (std::size_t i = 0; i < node.elementCount(); ++i)
    if (auto* back = dynamic_cast<const BackElement*>(&node.element(i)); back && back->onBack()) found = back->onBack();
  for (const LayoutNode* c : node.children()) findBack(*c, found);
}

}  // namespace

// Returns a copy, so the action can change the tree it was found in. The router passes the topmost
// modal layer as scope, if there is one, which keeps handlers beneath it out of reach.
std::function<void()> backRequest(const LayoutNode& scope) {
  std::function<void()> found;
  findBack(scope, found);
  return found;
}

Modifier Modifier::onBack(std::function<void()> onBack) const {
  return then(std::make_shared<const BackElement>(std::move(onBack)));
}

Modifier Modifier::focusable(std::function<bool(const KeyEvent&)> onKey, bool enabled) const {
  return then(std::make_shared<const FocusableElement>(std::move(onKey), enabled));
}

Modifier Modifier::focusRequester(FocusRequester& requester) const {
  // Outside a composition the requester keeps the router it had, if any.
  if (Composer* c = currentComposerOrNull()) requester.attach(&c->composition().input());
  return then(std::make_shared<const FocusRequesterElement>(&requester));
}

Modifier Modifier::onFocusChanged(std::function<void(bool)> fn) const {
  return then(std::make_shared<const FocusObserverElement>(std::move(fn)));
}

}  // namespace talvora::ui
