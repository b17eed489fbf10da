#pragma once
// Input as a person's mouse and keyboard send it: through the X server's test extension, on
// a connection of the test's own, to a window of the host under test. Typing maps each
// character, whatever the layout, to a spare key code for the moment.

#include <SDL.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct _XDisplay;

namespace talvora::ui::testing {

class XInput {
 public:
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // False without a display or without the test extension.
  bool ok() const noexcept { return display_ != nullptr; }
  // And spare key codes to type with.
  bool canType() const noexcept { return ok() && spare_ > 0; }

  // Puts the window on top and gives it the keyboard (other tests' windows may share the
  // display).
  void focus(SDL_Window* window);
  // Window pixels; screen pixels.
  void moveTo(SDL_Window* window, int x, int y);
  void moveTo(int x, int y);
  void button(bool down);
  void click();
  // Notches of the wheel: dx to the right and dy down, negative the other way (the buttons a
  // wheel sends, 4 to 7).
  void wheel(int dx, int dy);
  // A key by its keysym name ("a", "Return").
  void key(const std::string& keysym, bool down);
  // Types as many characters of utf8 as spare key codes allow, as fast as the server takes
  // them, and returns how many bytes it typed; call again with the rest once the window
  // has read them (a key code is mapped anew for the next part).
  std::size_t type(const std::string& utf8);
  void restoreKeyboard();
  // WM_DELETE_WINDOW, as a window manager sends it when the close button is pressed.
  void close(SDL_Window* window);
  // The work area window managers publish for panels and docks; clear() removes it.
  void setWorkArea(int x, int y, int w, int h);
  void clearWorkArea();
  // The X resources a desktop session publishes on the root window (as xrdb sets them);
  // clearResources() removes them.
  void setResources(const std::string& text);
  void clearResources();
  // Waits until the server has handled what was sent.
  void sync();
  // What the server shows in the window, as 0xRRGGBB a pixel, row by row (empty when it
  // cannot be read).
  std::vector<std::uint32_t> shownPixels(SDL_Window* window, int& width, int& height);
  // What the screen shows there (a nested compositor's output, say), the same way.
  std::vector<std::uint32_t> screenPixels(int x, int y, int width, int height);

  enum class Kind { Press, Release, Motion, KeyDown, KeyUp, Message };
  // Reads from the window's own connection until events of these kinds wait in the display
  // library's queue there, as drawing and presenting a frame does: nothing on the
  // connection then tells the host they came. False when they did not come.
  static bool waitQueued(SDL_Window* window, std::initializer_list<Kind> kinds);

 private:
  ::_XDisplay* display_ = nullptr;
  int spare_ = 0;
  int codes_[256] = {};
  bool changed_ = false;
};

}  // namespace talvora::ui::testing
