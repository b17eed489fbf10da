#pragma once
// The X11 display connection and window behind a window of the display library. Brings the
// X11 headers and their macros (None, Bool, Status): only for the files kept apart for them.

#include <SDL_syswm.h>

#include <optional>

namespace talvora::ui {

#if defined(TALVORA_UI_HAVE_X11)
struct X11Window {
  Display* display;
  ::Window window;
};

// Nothing when the window is not on an X11 display (display_connection.cpp).
std::optional<X11Window> x11WindowOf(SDL_Window* window);
#endif

}  // namespace talvora::ui
