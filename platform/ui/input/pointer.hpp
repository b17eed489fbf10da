#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/layout/geometry.hpp"

namespace talvora::ui {

class Composition;
class InputRouter;
class LayoutNode;

enum class PointerEventType { Press, Move, Release, Cancel, Scroll };

// One pointer event as a handler sees it. Positions are in the node's coordinates (pixels).
struct PointerEvent {
  PointerEventType type = PointerEventType::Press;
  Offset position;
  Offset windowPosition;
  // Scroll: wheel movement in pixels; positive y moves the content up (reveals what is below).
  Offset scrollDelta;
  // When it happened: the loop's monotonic milliseconds (virtual in tests).
  std::int64_t uptimeMillis = 0;
  bool consumed = false;
};

// Where the handler sits and what it may do with the gesture.
struct PointerContext {
  Composition* composition = nullptr;
  InputRouter* router = nullptr;
  LayoutNode* node = nullptr;
  Rect box;  // the element's box in node coordinates
  Density density;
  // Takes the gesture over: the other handlers of the press get a Cancel.
  void claimGesture() const;
};

// Keyboard keys the toolkit acts on; others arrive as Other with their name.
enum class Key {
  Other,
  Enter,
  Space,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Tab,
  Escape,
  A,
  C,
  V,
  X,
  Y,
  Z
};

struct KeyEvent {
  Key key = Key::Other;
  bool shift = false;
  bool ctrl = false;
  std::string name;
  bool alt = false;
};

// Text from the keyboard or the input method: committed text, or the composition the
// input method is building (preedit), with the cursor inside it in UTF-16 units.
struct TextInputEvent {
  enum class Kind { Commit, Composing };
  Kind kind = Kind::Commit;
  std::string text;
  int cursor = 0;
};

// The pointer's shape over an element: the arrow, a hand over what acts on a click, an
// I-beam over editable text.
enum class PointerIcon { Default, Hand, Text };

// Distance a pointer may move before a press stops being a tap and becomes a drag.
inline constexpr Dp kTouchSlop{8};

}  // namespace talvora::ui
