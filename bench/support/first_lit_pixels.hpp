#pragma once
// The first frame seen from outside the program: a second client of the X server looks for
// the program's window (its _NET_WM_PID) and reads a strip of its pixels back until they
// differ from what the screen showed there before the program started (an unpainted window
// shows what was under it). The time from exec to that change is what a person sees.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "bench/support/child_cpu.hpp"

extern char** environ;

namespace talvora::bench {

struct FirstLitPixels {
  bool lit = false;
  double wallSeconds = 0;
  double cpuMs = 0;
};

namespace detail {

inline std::optional<unsigned long> windowPid(Display* display, Window window) {
  static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data)
    return std::nullopt;
  std::optional<unsigned long> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return pid;
}

// The viewable window of pid among the root's children and their children (a window
// manager's frames), if any.
inline Window viewableWindowOf(Display* display, pid_t pid) {
  Window root = DefaultRootWindow(display), parent = 0, found = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  auto viewable = [&](Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable && a.width > 16 && a.height > 16;
  };
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (windowPid(display, children[i]) == static_cast<unsigned long>(pid)) {
      if (viewable(children[i])) found = children[i];
      continue;
    }
    Window r = 0, p = 0;
    Window* inner = nullptr;
    unsigned int innerCount = 0;
    if (!XQueryTree(display, children[i], &r, &p, &inner, &innerCount)) continue;
    for (unsigned int j = 0; j < innerCount && !found; ++j)
      if (windowPid(display, inner[j]) == static_cast<unsigned long>(pid) && viewable(inner[j])) found = inner[j];
    if (inner) XFree(inner);
  }
  if (children) XFree(children);
  return found;
}

// A strip four pixels high across the window's middle, and the same place on the screen as
// before (the part of it on the screen).
struct Strip {
  std::vector<unsigned long> shown, before;
};

inline Strip strip(Display* display, Window window, XImage* screen) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return {};
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
  const int y0 = a.height / 2;
  XImage* image = XGetImage(display, window, 0, y0, a.width, 4, AllPlanes, ZPixmap);
  if (!image) return {};
  Strip s;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < a.width; ++x) {
      const int sx = rx + x, sy = ry + y0 + y;
      if (sx < 0 || sy < 0 || sx >= screen->width || sy >= screen->height) continue;
      s.shown.push_back(XGetPixel(image, x, y) & 0xffffff);
      s.before.push_back(XGetPixel(screen, sx, sy) & 0xffffff);
    }
  XDestroyImage(image);
  return s;
}

}  // namespace detail

// Starts path with argv and polls the display until its window's pixels change, then ends
// the program with SIGTERM and waits for it.
inline FirstLitPixels startUntilFirstLitPixels(char* path, char* const argv[],
                                               std::chrono::seconds bound = std::chrono::seconds(20)) {
  FirstLitPixels result;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return result;
  // Errors of a window that went away between two requests are not the bench's.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(display);
  XImage* screen = XGetImage(display, root, 0, 0, static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))),
                             static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))), AllPlanes, ZPixmap);
  if (!screen) {
    XCloseDisplay(display);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    XDestroyImage(screen);
    XCloseDisplay(display);
    return result;
  }
  Window window = 0;
  while (std::chrono::steady_clock::now() - start < bound) {
    if (!window) window = detail::viewableWindowOf(display, pid);
    if (window) {
      const detail::Strip now = detail::strip(display, window, screen);
      if (!now.shown.empty() && now.shown != now.before) {
        result.lit = true;
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        break;
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  XDestroyImage(screen);
  XCloseDisplay(display);
  if (pid == 0) return result;
  ::kill(pid, SIGTERM);
  result.cpuMs = reapCpuMs(pid);
  return result;
}

}  // namespace talvora::bench
