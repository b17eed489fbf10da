// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include "tests/platform/ui/x11_typing.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <map>

namespace talvora::ui::testing {

namespace {

// The keysym of a code point: Latin-1 keysyms equal their code points, others are the
// code point in the Unicode keysym range.
KeySym keysymOf(char32_t cp) { return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : 0x1000000 | cp; }

char32_t decode(const std::string& s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

}  // namespace

XTyping::XTyping() {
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
    for (int k = 0; k < per; ++k) empty = empty && map[(code - lo) * per + k] == NoSymbol;
    if (empty) codes_[spare_++] = code;
  }
  XFree(map);
}

XTyping::~XTyping() {
  if (!display_) return;
  restoreKeyboard();
  XCloseDisplay(display_);
}

void XTyping::focus(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!display_ || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XRaiseWindow(display_, info.info.x11.window);
  XSetInputFocus(display_, info.info.x11.window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void XTyping::moveTo(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

void XTyping::click() {
  if (!display_) return;
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

std::size_t XTyping::type(const std::string& utf8) {
  if (!ok()) return 0;
  // Map the characters of the next part to spare codes: every level the same keysym, so no
  // modifier and no case rule changes what a code types.
  std::map<char32_t, int> codeOf;
  std::size_t i = 0, end = 0;
  while (i < utf8.size()) {
    std::size_t at = i;
    const char32_t cp = decode(utf8, at);
    if (!codeOf.count(cp)) {
      if (static_cast<int>(codeOf.size()) == spare_) break;
      const int code = codes_[codeOf.size()];
      codeOf[cp] = code;
      KeySym syms[4] = {keysymOf(cp), keysymOf(cp), keysymOf(cp), keysymOf(cp)};
      XChangeKeyboardMapping(display_, code, 4, syms, 1);
      changed_ = true;
    }
    i = end = at;
  }
  XSync(display_, False);
  for (std::size_t j = 0; j < end;) {
    const int code = codeOf[decode(utf8, j)];
    XTestFakeKeyEvent(display_, static_cast<unsigned>(code), True, CurrentTime);
    XTestFakeKeyEvent(display_, static_cast<unsigned>(code), False, CurrentTime);
  }
  XSync(display_, False);
  return end;
}

void XTyping::restoreKeyboard() {
  if (!display_ || !changed_) return;
  KeySym none[4] = {NoSymbol, NoSymbol, NoSymbol, NoSymbol};
  for (int k = 0; k < spare_; ++k) XChangeKeyboardMapping(display_, codes_[k], 4, none, 1);
  XSync(display_, False);
  changed_ = false;
}

}  // namespace talvora::ui::testing
