#include "platform/ui/window/sdl_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace talvora::ui {

namespace {

SdlLibrary load() {
  // Lazy binding: a call into the libraries it links is resolved when first made, so what
  // a window on X never calls (audio, Wayland) is never resolved.
  void* handle = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw std::runtime_error(std::string("no display: cannot load SDL2: ") + (why ? why : "unknown error"));
  }
  SdlLibrary lib;
  // Never closed: SDL keeps threads and handlers of its own once video has started.
#define TALVORA_SDL_RESOLVE(name)                                                 \
  lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(handle, "SDL_" #name)); \
  if (!lib.name) throw std::runtime_error("no display: SDL2 lacks SDL_" #name);
  TALVORA_SDL_FUNCTIONS(TALVORA_SDL_RESOLVE)
  TALVORA_SDL_RESOLVE(GetWindowWMInfo)
#undef TALVORA_SDL_RESOLVE
  return lib;
}

}  // namespace

const SdlLibrary& sdl() {
  static const SdlLibrary lib = load();
  return lib;
}

}  // namespace talvora::ui
