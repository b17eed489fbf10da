#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/weak_ref.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

// Sends window input to the nodes: pointer events to the handlers under the pointer
// (innermost first, in z-order), keys and text to the focused element. Handlers' failures
// are reported to the composition, never thrown to the host.
class InputRouter {
 public:
  explicit InputRouter(Composition& c) : composition_(c) {}

  // Window pixels.
  void pointerDown(Offset p);
  void pointerMove(Offset p);
  void pointerUp(Offset p);
  void pointerCancel();
  // A wheel turn: delta in pixels, down and to the right positive. With Shift held a turn
  // goes sideways, as desktop toolkits have it (a plain mouse has no other way).
  void wheel(Offset p, Offset delta, bool shift = false);
  // The pointer moved with no button held, or left the window: hover states follow it.
  void pointerHover(Offset p);
  void pointerExit();
  // The shape the pointer takes where it is: what the innermost element under it declares;
  // during a press, the shape it had when the press began.
  PointerIcon pointerIcon();

  // Keyboard and text input, for the focused element. Keys it leaves: Tab and Shift+Tab
  // move the focus, Escape dismisses the topmost modal layer, else goes back (onBack);
  // Alt+Left goes back before the element sees it. Returns true when handled.
  bool key(const KeyEvent& e);
  void text(const TextInputEvent& e);

  // Focus.
  void focus(LayoutNode* node, std::size_t element);
  void requestFocus(const void* requesterId);
  void clearFocus();
  // To the next (or previous) focus stop in reading order, within the topmost modal layer
  // while one is shown; from the last it wraps to the first; the enclosing scroll
  // containers scroll to show the stop. False when there is none.
  bool moveFocus(bool forward);
  // Read while composing, laying out or drawing, these redo that work when the focus moves;
  // the focused node's semantics say so whenever they are read.
  bool hasTextInputFocus() const;
  // The focused text element's box in window pixels (for the input method's window).
  std::optional<Rect> textInputRect() const;
  bool isFocused(const LayoutNode* node) const;
  // Called when text input starts or stops being wanted, so the host can switch the
  // platform's text input on and off.
  void setTextInputListener(std::function<void(bool)> fn) { textListener_ = std::move(fn); }

  void claim(LayoutNode* node);

  // After each layout: a focused node that left the tree loses the focus. While the focus
  // follows content, it then goes to the first stop of what took the node's place, a new
  // modal layer takes it at its first stop and gives it back to what held it when it goes.
  void settled();
  // On while a screen reader reads the window or the keyboard moved the focus; turned on,
  // it gives the focus to the first stop when nothing holds it.
  void setFocusFollowsContent(bool on);

 private:
  void revealFocused();
  struct Target {
    platform::base::WeakRef<LayoutNode> node;
    std::size_t element;
  };
  void hitTest(LayoutNode* node, Offset p, std::vector<Target>& out, unsigned kinds);
  void dispatch(std::vector<Target>& targets, PointerEvent e);
  LayoutNode* focusedNode() const;
  bool inTree(const LayoutNode* n) const;
  void followContent(bool on);
  // Focuses the first stop within scope (the topmost layer's, else the window's, when
  // null), the first of the nodes made after madeAfter if any is; false when it holds none.
  bool focusFirstIn(LayoutNode* scope, std::optional<std::uint64_t> madeAfter = std::nullopt);
  void notifyFocus(LayoutNode* node, bool focused);
  void setHovered(std::vector<Target> next);
  std::int64_t nowMillis() const;
  template <class F>
  void contained(F&& fn);

  Composition& composition_;
  std::vector<Target> path_;
  std::optional<Offset> pointer_;
  PointerIcon pressIcon_ = PointerIcon::Default;
  bool claimed_ = false;
  LayoutNode* claimedNode_ = nullptr;
  std::optional<Target> focus_;
  std::vector<platform::base::WeakRef<LayoutNode>> focusAncestors_;  // of the focused node, nearest first
  std::uint64_t focusSerial_ = 0;                                    // the focused node's serial
  bool followsContent_ = false;
  bool moving_ = false;
  bool firstWanted_ = false;  // the focus goes to the first stop as soon as there is one
  // The topmost modal layer seen at the last layout, and for each layer opened while the
  // focus followed content, what held the focus before it.
  platform::base::WeakRef<LayoutNode> layer_;
  struct Opened {
    platform::base::WeakRef<LayoutNode> layer;
    std::optional<Target> opener;
  };
  std::vector<Opened> opened_;
  MutableState<std::uint64_t> focusMoves_{0};  // counts moves of focus_, for readers to observe
  std::vector<Target> hovered_;
  bool textWanted_ = false;
  std::function<void(bool)> textListener_;
};

}  // namespace talvora::ui
