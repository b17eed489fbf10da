/*
 * Opens SDL2 at run time and fills a table of its function pointers, which later calls share.
 */
#include "platform/ui/window/sdl_library.hpp"

#include <stdexcept>
#include <string>

#include "platform/base/shared_library.hpp"

namespace talvora::ui {

namespace {

SdlLibrary load() {
  SdlLibrary lib;
  try {
    const auto handle = platform::base::SharedLibrary::open("libSDL2-2.0.so.0");
#define TALVORA_SDL_RESOLVE(name) handle.bind(lib.name, "SDL_" #name);
    TALVORA_SDL_FUNCTIONS(TALVORA_SDL_RESOLVE)
    TALVORA_SDL_RESOLVE(GetWindowWMInfo)
#undef TALVORA_SDL_RESOLVE
  } catch (const platform::base::SharedLibraryError& e) {
    throw std::runtime_error(std::string("no display: ") + e.what());
  }
  return lib;
}

}  // namespace

const SdlLibrary& sdl() {
  // If load throws, the static stays uninitialised, so the next call tries again; once it
  // succeeds, load does not run again.
  static const SdlLibrary lib = load();
  return lib;
}

}  // namespace talvora::ui
