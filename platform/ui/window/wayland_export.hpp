#pragma once
// The window's toplevel exported to the compositor (xdg-foreign): other programs name it by
// the handle, as a portal's dialog names its parent. The handle holds while this lives.

#include <memory>
#include <string>

struct wl_display;
struct wl_surface;
struct wl_event_queue;
struct wl_proxy;

namespace talvora::ui {

class WaylandExport {
 public:
  // Asks the compositor over `display` (the display library's connection) for a handle to
  // `surface`, a toplevel. Its objects live on a queue of their own, so the display
  // library's events are neither dispatched nor lost here; what is read for the display
  // library waits in its queue (the caller pumps it). Nothing when the compositor offers no
  // exporter, says no handle, or the client library cannot be loaded.
  static std::unique_ptr<WaylandExport> make(wl_display* display, wl_surface* surface);
  ~WaylandExport();
  WaylandExport(const WaylandExport&) = delete;
  WaylandExport& operator=(const WaylandExport&) = delete;

  const std::string& handle() const noexcept { return handle_; }

  struct State;

 private:
  explicit WaylandExport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::string handle_;
};

}  // namespace talvora::ui
