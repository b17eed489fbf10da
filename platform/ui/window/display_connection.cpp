// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/base/shared_library.hpp"
#include "platform/ui/window/desktop_scale.hpp"
#include "platform/ui/window/device_key.hpp"
#include "platform/ui/window/sdl_library.hpp"
#include "platform/ui/window/wayland_export.hpp"
#include "platform/ui/window/x11_window.hpp"

#if defined(TALVORA_UI_HAVE_X11)
#include <X11/Xutil.h>
#endif

namespace talvora::ui {

static_assert(std::is_same_v<decltype(&::SDL_GetWindowWMInfo), decltype(SdlLibrary::GetWindowWMInfo)>);

#if defined(TALVORA_UI_HAVE_X11)
std::optional<X11Window> x11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl().GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return X11Window{info.info.x11.display, info.info.x11.window};
}
#endif

std::optional<DeviceKey> deviceKeyOf(const SDL_SysWMmsg* msg) {
#if defined(TALVORA_UI_HAVE_X11)
  if (!msg || msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  XEvent event = msg->msg.x11.event;
  if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
  XKeyEvent& k = event.xkey;
  char typed[8] = {};
  KeySym sym = NoSymbol;
  const int n = XLookupString(&k, typed, sizeof typed, &sym, nullptr);
  DeviceKey out;
  out.pressed = event.type == KeyPress;
  out.keysym = static_cast<std::uint32_t>(sym);
  out.keycode = k.keycode;
  out.modifiers = k.state;
  out.time = static_cast<std::uint32_t>(k.time);
  const auto c = static_cast<unsigned char>(typed[0]);
  if (n == 1 && c >= 0x20 && c != 0x7F) {
    // One Latin-1 character, in UTF-8.
    if (c < 0x80) {
      out.text = std::string(1, static_cast<char>(c));
    } else {
      out.text = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    out.typesText = true;
  } else if (const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr) {
    out.text = name;
  }
  return out;
#else
  (void)msg;
  return std::nullopt;
#endif
}

namespace {

// The compositor connection's descriptor, from the client library the display library
// loaded for it (opening it again costs nothing).
int waylandFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl().GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.display) return -1;
  try {
    int (*getFd)(struct wl_display*) = nullptr;
    platform::base::SharedLibrary::open("libwayland-client.so.0").bind(getFd, "wl_display_get_fd");
    return ::dup(getFd(info.info.wl.display));
  } catch (const platform::base::SharedLibraryError&) {
    return -1;
  }
#else
  (void)window;
  return -1;
#endif
}

}  // namespace

int displayConnectionFd(SDL_Window* window) {
#if defined(TALVORA_UI_HAVE_X11)
  // A duplicate: the descriptor object that watches it closes what it owns.
  if (const auto x11 = x11WindowOf(window)) return ::dup(ConnectionNumber(x11->display));
#endif
  return waylandFd(window);
}

void keepWindowContents(SDL_Window* window) {
#if defined(TALVORA_UI_HAVE_X11)
  if (const auto x11 = x11WindowOf(window)) {
    XSetWindowAttributes attributes{};
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(x11->display, x11->window, CWBackingStore, &attributes);
    XFlush(x11->display);
  }
#else
  (void)window;
#endif
}

std::string foreignWindowHandle(SDL_Window* window) {
#if defined(TALVORA_UI_HAVE_X11)
  if (const auto x11 = x11WindowOf(window)) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(x11->window));
    return text;
  }
#else
  (void)window;
#endif
  return {};
}

std::unique_ptr<WaylandExport> exportWaylandWindow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl().GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
  return WaylandExport::make(info.info.wl.display, info.info.wl.surface);
#else
  (void)window;
  return nullptr;
#endif
}

std::optional<float> x11ResourceDpi() {
#if defined(TALVORA_UI_HAVE_X11)
  // A connection of its own: the window's does not exist yet when its size is chosen. The
  // resources come with the connection's opening (the root window's property), as every X
  // client gets them.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<float> dpi;
  if (const char* value = XGetDefault(display, "Xft", "dpi")) {
    char* end = nullptr;
    const float v = std::strtof(value, &end);
    if (end != value && std::isfinite(v) && v > 0) dpi = v;
  }
  XCloseDisplay(display);
  return dpi;
#else
  return std::nullopt;
#endif
}

}  // namespace talvora::ui
