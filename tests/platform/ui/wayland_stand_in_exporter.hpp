#pragma once
// A Wayland server of the test's own, on one end of a socket pair, served on a thread: a
// compositor that makes surfaces (and does nothing with them) and, when asked to, exports
// toplevels (xdg-foreign), answering each export with a handle "stand-in-<n>".

#include <atomic>
#include <thread>

struct wl_display;

namespace talvora::ui::testing {

class StandInExporter {
 public:
  explicit StandInExporter(bool offerExporter);
  ~StandInExporter();
  StandInExporter(const StandInExporter&) = delete;
  StandInExporter& operator=(const StandInExporter&) = delete;

  // The client's end of the socket, for wl_display_connect_to_fd (which takes it over).
  int clientFd() const noexcept { return clientFd_; }
  int exportsMade() const noexcept { return made_; }
  int exportsDestroyed() const noexcept { return destroyed_; }

  // For the server's handlers.
  std::atomic<int> made_{0}, destroyed_{0};

 private:
  wl_display* display_ = nullptr;
  int clientFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace talvora::ui::testing
