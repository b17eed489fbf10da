#pragma once
// Hands a window's semantics tree to the desktop's screen readers (AT-SPI2) while the
// session has an accessibility bus: after the frames a snapshot of the tree is taken (at
// most every 100 ms, the last frame always) and what changed is announced; what a reader
// asks (click, type, focus) runs on the window's loop. Without a bus it costs one short-lived thread and
// nothing per frame.

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "platform/async/state_flow.hpp"
#include "platform/base/weak_ref.hpp"

namespace talvora::ui {
class WindowHost;
}

namespace talvora::ui::accessibility {

class AtspiBus;
struct Snapshot;
struct Request;
class NodeIds;

class WindowAccessibility {
 public:
  // applicationName names the application to the reader; title the window's frame.
  WindowAccessibility(WindowHost& host, std::string applicationName, std::string title);
  ~WindowAccessibility();
  WindowAccessibility(const WindowAccessibility&) = delete;
  WindowAccessibility& operator=(const WindowAccessibility&) = delete;

  // Registered with the session's accessibility registry.
  bool connected() const;

 private:
  void framed();
  void snapshot();
  void perform(const Request& r);

  WindowHost& host_;
  std::string title_;
  std::unique_ptr<NodeIds> ids_;
  std::shared_ptr<const Snapshot> last_;
  std::chrono::steady_clock::time_point lastTaken_{};
  boost::asio::steady_timer later_;
  bool pending_ = false;
  bool reading_ = false;  // registered: keys and focus are the reader's too
  platform::async::Subscription phase_;
  platform::base::WeakRefSource<WindowAccessibility> self_{this};
  std::unique_ptr<AtspiBus> bus_;
};

}  // namespace talvora::ui::accessibility
