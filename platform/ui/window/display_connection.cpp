// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

namespace talvora::ui {

int displayConnectionFd(SDL_Window* window) {
#if defined(TALVORA_UI_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    // A duplicate: the descriptor object that watches it closes what it owns.
    return ::dup(ConnectionNumber(info.info.x11.display));
  }
#else
  (void)window;
#endif
  return -1;
}

}  // namespace talvora::ui
