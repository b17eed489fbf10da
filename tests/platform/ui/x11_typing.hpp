#pragma once
// Typing as a keyboard does it, through the X server's test extension on a connection of
// the test's own: every character, whatever the layout, goes to a spare key code mapped to
// that character's keysym for the moment.

#include <SDL.h>

#include <string>

struct _XDisplay;

namespace talvora::ui::testing {

class XTyping {
 public:
  XTyping();
  ~XTyping();
  XTyping(const XTyping&) = delete;
  XTyping& operator=(const XTyping&) = delete;

  // False without a display, the test extension or spare key codes.
  bool ok() const noexcept { return display_ != nullptr && spare_ > 0; }
  // Puts the window on top and gives it the keyboard (other tests' windows may share the
  // display).
  void focus(SDL_Window* window);
  // Screen pixels.
  void moveTo(int x, int y);
  void click();
  // Types as many characters of utf8 as spare key codes allow, as fast as the server takes
  // them, and returns how many bytes it typed; call again with the rest once the window
  // has read them (a key code is mapped anew for the next part).
  std::size_t type(const std::string& utf8);
  void restoreKeyboard();

 private:
  ::_XDisplay* display_ = nullptr;
  int spare_ = 0;
  int codes_[256] = {};
  bool changed_ = false;
};

}  // namespace talvora::ui::testing
