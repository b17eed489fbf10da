#pragma once
// The X server's stacking order of top-level windows, apart from the toolkit's headers
// (Xlib's macros clash with its names).

#include <SDL.h>

namespace talvora::ios::testing {

// Where the window stands among the screen's top-level windows, bottom first; -1 when it is
// not one of them.
int stackingPlace(SDL_Window* window);

}  // namespace talvora::ios::testing
