#pragma once
// The display library, loaded when the first window opens: a process that never opens one
// (every headless test, a command-line tool) maps neither it nor the thirty-odd libraries
// only it links (audio, Wayland, D-Bus), and a window loads them while its fonts load on
// another thread.

#include <SDL.h>

// Declared by SDL_syswm.h, which brings the X11 headers and their macros with it.
struct SDL_SysWMinfo;

namespace talvora::ui {

// The functions the window host calls, each resolved once.
#define TALVORA_SDL_FUNCTIONS(X)    \
  X(AddEventWatch)                  \
  X(CreateRGBSurfaceWithFormatFrom) \
  X(CreateRenderer)                 \
  X(CreateSystemCursor)             \
  X(CreateTexture)                  \
  X(CreateWindow)                   \
  X(DelEventWatch)                  \
  X(DestroyRenderer)                \
  X(DestroyTexture)                 \
  X(DestroyWindow)                  \
  X(EventState)                     \
  X(FreeCursor)                     \
  X(FreeSurface)                    \
  X(GetClipboardText)               \
  X(GetCurrentVideoDriver)          \
  X(GetCurrentDisplayMode)          \
  X(GetDefaultCursor)               \
  X(GetDisplayDPI)                  \
  X(GetDisplayUsableBounds)         \
  X(GetError)                       \
  X(GetKeyName)                     \
  X(GetWindowBordersSize)           \
  X(GetWindowDisplayIndex)          \
  X(GetWindowFlags)                 \
  X(GetWindowPosition)              \
  X(GetWindowSize)                  \
  X(GetWindowSizeInPixels)          \
  X(GetWindowSurface)               \
  X(HasClipboardText)               \
  X(InitSubSystem)                  \
  X(PollEvent)                      \
  X(QuitSubSystem)                  \
  X(RaiseWindow)                    \
  X(RenderCopy)                     \
  X(RenderPresent)                  \
  X(RestoreWindow)                  \
  X(SetClipboardText)               \
  X(SetCursor)                      \
  X(SetHint)                        \
  X(SetTextInputRect)               \
  X(SetTextureBlendMode)            \
  X(SetWindowPosition)              \
  X(SetWindowSize)                  \
  X(StartTextInput)                 \
  X(StopTextInput)                  \
  X(UpdateTexture)                  \
  X(UpdateWindowSurfaceRects)       \
  X(UpperBlit)                      \
  X(free)

struct SdlLibrary {
#define TALVORA_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
  TALVORA_SDL_FUNCTIONS(TALVORA_SDL_MEMBER)
#undef TALVORA_SDL_MEMBER
  SDL_bool(SDLCALL* GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// Loads the library on first use (thread-safe) and keeps it for the life of the process;
// throws std::runtime_error when it cannot be loaded or lacks a function.
const SdlLibrary& sdl();

}  // namespace talvora::ui
