#include "tests/iosApp/x11_stacking.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace talvora::ios::testing {

int stackingPlace(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  ::Display* display = info.info.x11.display;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  int place = -1;
  XSync(display, False);
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      if (children[i] == info.info.x11.window) place = static_cast<int>(i);
    XFree(children);
  }
  return place;
}

}  // namespace talvora::ios::testing
