// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include <SDL_syswm.h>
#include <unistd.h>

#include <type_traits>

#include "platform/ui/window/sdl_library.hpp"

namespace talvora::ui {

static_assert(std::is_same_v<decltype(&::SDL_GetWindowWMInfo), decltype(SdlLibrary::GetWindowWMInfo)>);

int displayConnectionFd(SDL_Window* window) {
#if defined(TALVORA_UI_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl().GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    // A duplicate: the descriptor object that watches it closes what it owns.
    return ::dup(ConnectionNumber(info.info.x11.display));
  }
#else
  (void)window;
#endif
  return -1;
}

void keepWindowContents(SDL_Window* window) {
#if defined(TALVORA_UI_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl().GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XSetWindowAttributes attributes{};
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(info.info.x11.display, info.info.x11.window, CWBackingStore, &attributes);
    XFlush(info.info.x11.display);
  }
#else
  (void)window;
#endif
}

}  // namespace talvora::ui
