#pragma once

#include <functional>

namespace talvora::ui {

class InputRouter;
class LayoutNode;

// The innermost Modifier::onBack under scope (the last in the tree's order); empty when
// there is none.
std::function<void()> backRequest(const LayoutNode& scope);

// Lets code move keyboard focus to the node that carries Modifier::focusRequester(this).
// Keep it remembered (it must outlive the node that refers to it).
class FocusRequester {
 public:
  void requestFocus();
  void freeFocus();
  void attach(InputRouter* router) { router_ = router; }

 private:
  InputRouter* router_ = nullptr;
};

}  // namespace talvora::ui
