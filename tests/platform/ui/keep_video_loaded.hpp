#pragma once
// SDL loads D-Bus (for input methods) and the X extension libraries when video starts and
// unloads them when the last user quits; what they cached would then show in sanitizer
// builds as leaks of an unknown module. A test that includes this keeps video initialised
// for the whole process.

#include <SDL.h>

namespace talvora::ui::testing {

[[maybe_unused]] inline const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

}  // namespace talvora::ui::testing
