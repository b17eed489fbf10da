// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include "tests/platform/ui/x11_input.hpp"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <map>
#include <vector>

namespace talvora::ui::testing {

namespace {

// Gives SDL's own connection to the X server, a different one from display_, or null when SDL runs
// on another video driver. The window's id goes to xid only on success; waitQueued passes null
// there, as it needs just the connection.
Display* windowDisplay(SDL_Window* window, Window* xid) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks the version its caller filled in and fails without it.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  if (xid) *xid = info.info.x11.window;
  return info.info.x11.display;
}

int xType(XInput::Kind k) {
  switch (k) {
    case XInput::Kind::Press: return ButtonPress;
    case XInput::Kind::Release: return ButtonRelease;
    case XInput::Kind::Motion: return MotionNotify;
    case XInput::Kind::KeyDown: return KeyPress;
    case XInput::Kind::KeyUp: return KeyRelease;
    case XInput::Kind::Message: break;
  }
  return ClientMessage;
}

// The keysym of a code point: Latin-1 keysyms equal their code points, others are the
// code point in the Unicode keysym range.
KeySym keysymOf(char32_t cp) { return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : 0x1000000 | cp; }

// Reads one UTF-8 character at s[i], which must exist, and moves i past it. For the bytes C3 A9, n
// is 2, the lead byte gives 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 is 0xE9. A sequence cut short by
// the end of s still moves i by n, so i can pass s.size(); callers compare with <, not !=.
char32_t decode(const std::string& s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// Notes the kinds in the queue and takes nothing out of it.
int noteKind(Display*, XEvent* e, XPointer seen) {
  reinterpret_cast<std::vector<int>*>(seen)->push_back(e->type);
  // False tells XCheckIfEvent that nothing matched, so it walks the whole queue and removes no
  // event.
  return False;
}

}  // namespace

// Opens a connection of its own. Without a server or the XTest extension display_ stays null,
// which the other methods check before they send anything.
XInput::XInput() {
  Display* d = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    d = nullptr;
  }
  display_ = d;
  if (!d) return;
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  for (int code = lo; code <= hi && spare_ < 256; ++code) {
    bool empty = true;
    // The map holds per keysyms for each code, starting at lo: with lo 8 and per 7, code 10 starts
    // at index 14. A code is spare only when all its levels are empty, so type() takes no key that
    // already means something.
    for (int k = 0; k < per; ++k) empty = empty && map[(code - lo) * per + k] == NoSymbol;
    if (empty) codes_[spare_++] = code;
  }
  XFree(map);
}

XInput::~XInput() {
  if (!display_) return;
  // The keyboard mapping belongs to the server and outlives this connection, so it is put back
  // while there is still a connection to do it with.
  restoreKeyboard();
  XCloseDisplay(display_);
}

void XInput::moveTo(SDL_Window* window, int x, int y) {
  Window xid = 0;
  if (!display_ || !windowDisplay(window, &xid)) return;
  Window child = 0;
  int rx = 0, ry = 0;
  // Window ids hold across connections, so display_ can ask about SDL's window. For a window at
  // (100, 50) on the root, the point (10, 20) becomes (110, 70).
  XTranslateCoordinates(display_, xid, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
  moveTo(rx, ry);
}

namespace {

// What the server shows in that part of a window, as 0xRRGGBB a pixel, row by row.
std::vector<std::uint32_t> pixelsOf(Display* display, Window xid, int x, int y, int width, int height) {
  XImage* image =
      XGetImage(display, xid, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Words of the host's byte order are read as they are: a pixel at a time is slow.
  const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                     image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (int row = 0; row < height; ++row) {
    std::uint32_t* to = out.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    if (words) {
      // Rows are copied one by one because bytes_per_line may include padding beyond width * 4.
      std::memcpy(to, image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                  static_cast<std::size_t>(width) * 4);
      for (int col = 0; col < width; ++col) to[col] &= 0xFFFFFFu;
    } else {
      for (int col = 0; col < width; ++col)
        to[col] = static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace

// The size comes from the server, not from SDL, and stays 0 by 0 whenever the result is empty.
std::vector<std::uint32_t> XInput::shownPixels(SDL_Window* window, int& width, int& height) {
  width = height = 0;
  Window xid = 0;
  if (!display_ || !windowDisplay(window, &xid)) return {};
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display_, xid, &attrs)) return {};
  auto out = pixelsOf(display_, xid, 0, 0, attrs.width, attrs.height);
  if (out.empty()) return out;
  width = attrs.width;
  height = attrs.height;
  return out;
}

// The rectangle is in root coordinates and must lie within the root window; XGetImage answers one
// that reaches outside with a BadMatch error.
std::vector<std::uint32_t> XInput::screenPixels(int x, int y, int width, int height) {
  if (!display_) return {};
  return pixelsOf(display_, DefaultRootWindow(display_), x, y, width, height);
}

void XInput::moveTo(int x, int y) {
  if (!display_) return;
  // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
  // event happens at once.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

void XInput::click() {
  button(true);
  button(false);
  sync();
}

void XInput::button(bool down) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
  // A flush sends the request without waiting for the server; sync() or waitQueued does the
  // waiting.
  XFlush(display_);
}

void XInput::wheel(int dx, int dy) {
  if (!display_) return;
  // X reports a wheel notch as a press and release of a button: 4 up, 5 down, 6 left, 7 right. A
  // dy of -2 gives two such pairs of button 4, and 0 gives none.
  auto notches = [this](int n, unsigned less, unsigned more) {
    for (int i = 0; i < (n < 0 ? -n : n); ++i) {
      XTestFakeButtonEvent(display_, n < 0 ? less : more, True, CurrentTime);
      XTestFakeButtonEvent(display_, n < 0 ? less : more, False, CurrentTime);
    }
  };
  notches(dy, 4, 5);
  notches(dx, 6, 7);
  XFlush(display_);
}

void XInput::key(const std::string& keysym, bool down) {
  if (!display_) return;
  // Only the key itself is sent, with no modifier: where "A" and "a" share a key, a capital needs
  // Shift held down by a call before.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  XFlush(display_);
}

void XInput::focus(SDL_Window* window) {
  Window xid = 0;
  if (!display_ || !windowDisplay(window, &xid)) return;
  XRaiseWindow(display_, xid);
  XSetInputFocus(display_, xid, RevertToParent, CurrentTime);
  XSync(display_, False);
}

// Types as much as the spare codes allow and returns the bytes used; the caller goes on from
// there. With three spare codes, "abcad" stops before d and returns 4, as the second a reuses its
// code. The next call maps the same codes anew, and clients look keysyms up when they read a key,
// so the window must have read these keys first.
std::size_t XInput::type(const std::string& utf8) {
  if (!canType()) return 0;
  // Map the characters of the next part to spare codes: every level the same keysym, so no
  // modifier and no case rule changes what a code types.
  std::map<char32_t, int> codeOf;
  std::size_t i = 0, end = 0;
  while (i < utf8.size()) {
    std::size_t at = i;
    const char32_t cp = decode(utf8, at);
    if (!codeOf.count(cp)) {
      if (static_cast<int>(codeOf.size()) == spare_) break;
      // The map's size is the index of the next free spare code, so it is read before the new
      // entry goes in.
      const int code = codes_[codeOf.size()];
      codeOf[cp] = code;
      KeySym syms[4] = {keysymOf(cp), keysymOf(cp), keysymOf(cp), keysymOf(cp)};
      XChangeKeyboardMapping(display_, code, 4, syms, 1);
      changed_ = true;
    }
    i = end = at;
  }
  // The server has taken all the new mappings before the first key is pressed.
  XSync(display_, False);
  // Decodes the same bytes again up to end, so each character already has its code.
  for (std::size_t j = 0; j < end;) {
    const int code = codeOf[decode(utf8, j)];
    XTestFakeKeyEvent(display_, static_cast<unsigned>(code), True, CurrentTime);
    XTestFakeKeyEvent(display_, static_cast<unsigned>(code), False, CurrentTime);
  }
  XSync(display_, False);
  return end;
}

// Spare codes had no keysyms, so emptying them restores the mapping. Keys from type() that a
// window has not read yet would then find no character.
void XInput::restoreKeyboard() {
  if (!display_ || !changed_) return;
  KeySym none[4] = {NoSymbol, NoSymbol, NoSymbol, NoSymbol};
  for (int k = 0; k < spare_; ++k) XChangeKeyboardMapping(display_, codes_[k], 4, none, 1);
  XSync(display_, False);
  changed_ = false;
}

void XInput::close(SDL_Window* window) {
  Window xid = 0;
  if (!display_ || !windowDisplay(window, &xid)) return;
  // Sends the message a window manager sends for its close button, so the program gets a request
  // to close and its window is not destroyed from outside.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, xid, False, NoEventMask, &e);
  XFlush(display_);
}

void XInput::setWorkArea(int x, int y, int w, int h) {
  if (!display_) return;
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
  const long area[4] = {x, y, w, h};
  XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
  XSync(display_, False);
}

void XInput::clearWorkArea() {
  if (!display_) return;
  XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False));
  XSync(display_, False);
}

// Replaces the X resource string on the root window. Xlib keeps the string it read when a
// connection opened, so XResourceManagerString on an older connection does not show the change.
void XInput::setResources(const std::string& text) {
  if (!display_) return;
  XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  XSync(display_, False);
}

void XInput::clearResources() {
  if (!display_) return;
  XDeleteProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER);
  XSync(display_, False);
}

void XInput::sync() {
  if (display_) XSync(display_, False);
}

// Waits until SDL's connection has at least one event of each kind queued, and leaves them there
// for the host to read. Neither order nor count matters, and an event queued earlier counts too:
// with Motion and Press queued, a wait for Press and Release goes on to another round.
bool XInput::waitQueued(SDL_Window* window, std::initializer_list<Kind> kinds) {
  Display* own = windowDisplay(window, nullptr);
  if (!own) return false;
  // Each round trip lets the server process more of the fake input.
  for (int round = 0; round < 2000; ++round) {
    // False keeps the queued events; True would discard them.
    XSync(own, False);
    std::vector<int> seen;
    XEvent ignored;
    XCheckIfEvent(own, &ignored, noteKind, reinterpret_cast<XPointer>(&seen));
    bool all = true;
    for (Kind k : kinds) {
      bool found = false;
      for (int t : seen) found = found || t == xType(k);
      all = all && found;
    }
    if (all) return true;
  }
  return false;
}

}  // namespace talvora::ui::testing
