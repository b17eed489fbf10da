#pragma once
// A window's accessibles on the session's accessibility bus (AT-SPI2 over D-Bus, through
// GDBus): a thread of its own finds the bus, registers the application with the registry
// and answers screen readers from the latest snapshot; what they ask the window to do goes
// back to the caller.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/accessibility/accessible_tree.hpp"
#include "platform/ui/accessibility/reader_request.hpp"
#include "platform/ui/window/device_key.hpp"

namespace talvora::ui::accessibility {

// The accessibility bus's address: none when NO_AT_BRIDGE=1; else AT_SPI_BUS_ADDRESS when
// set; else what the session's bus launcher (org.a11y.Bus) says, only when it runs already
// (it is never started for us); else the X11 root window's AT_SPI_BUS property. Blocks on
// the session bus and the display: call it off the main thread.
std::optional<std::string> accessibilityBusAddress();

class AtspiBus {
 public:
  // Starts looking for the bus on the bridge's thread; requests are told there (post them
  // to where the window lives). applicationName names the application's accessible.
  static std::unique_ptr<AtspiBus> start(std::string applicationName, std::function<void(Request)> requests);
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // Registered with the registry: snapshots are worth taking.
  bool connected() const;
  // The snapshot to answer from from now on, and what changed since the last one (sent as
  // the protocol's events by the bridge's thread, soon after). Any thread.
  void publish(std::shared_ptr<const Snapshot> snapshot, const std::vector<Change>& changes);

  // Tells the registry's key listeners (a screen reader's commands) of a key before the
  // window handles it: true when one took it. Waits for the answer at most kKeyTimeout;
  // after a time-out keys pass unasked until the registry answers again. Any thread.
  static constexpr int kKeyTimeoutMs = 500;
  bool keyTaken(const DeviceKey& key);

  struct Impl;

 private:
  explicit AtspiBus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvora::ui::accessibility
