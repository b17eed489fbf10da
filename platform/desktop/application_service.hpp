#pragma once
// One running instance per app on the session bus: the first start owns the app id as a bus
// name and serves the desktop's application interface (org.freedesktop.Application) on it;
// a later start hands its URLs to that instance and ends.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/task.hpp"
#include "platform/desktop/session_bus.hpp"

namespace talvora::platform::desktop {

// Whether an app id can be a bus name: two or more dot-separated elements of ASCII letters,
// digits, "_" and "-", none empty or starting with a digit, 255 characters at most.
bool isApplicationId(std::string_view appId);

// The object path of an app id: "/" and its elements joined by "/", "-" as "_".
std::string applicationObjectPath(std::string_view appId);

// What a start's look for a running instance found.
enum class RunningInstance {
  handedOver,  // an instance answered: it has the URLs, or comes to the front
  none,        // no instance runs, there is no session bus, or appId is no bus name
  noAnswer,    // the bus, or the name's owner, did not answer within the time-out
};

// Hands the URLs to the instance of appId on the session bus (Open), or asks it to come to
// the front when there are none (Activate). Everything (connecting, authenticating, the
// call) is done within `timeout`, whichever way the bus is reached.
RunningInstance handToRunningInstance(const std::string& appId, const std::vector<std::string>& urls,
                                      std::chrono::milliseconds timeout = kBusDeadline);
// The same over the bus at `address` (a bus address, as DBUS_SESSION_BUS_ADDRESS gives it).
RunningInstance handToRunningInstanceAt(const std::string& address, const std::string& appId,
                                        const std::vector<std::string>& urls,
                                        std::chrono::milliseconds timeout = kBusDeadline);

struct ApplicationHandlers {
  // URLs another start was asked to open, in order.
  std::function<void(std::vector<std::string> urls)> open;
  // Another start without URLs.
  std::function<void()> activate;
};

// Owns appId on the session bus while it lives and runs the handlers on `executor` for each
// call of another instance. Its bus work runs on a thread of its own.
class ApplicationService {
 public:
  // Nothing when there is no session bus, appId is no bus name, or another process owns
  // the name already.
  static std::unique_ptr<ApplicationService> start(const std::string& appId, async::Executor executor,
                                                   ApplicationHandlers handlers);
  // The same without waiting for the bus: connecting and asking for the name happen on the
  // service's thread, and `claimed` hears on `executor` whether it got the name (not after
  // the service went). Nothing only when appId is no bus name.
  static std::unique_ptr<ApplicationService> startInBackground(const std::string& appId, async::Executor executor,
                                                               ApplicationHandlers handlers,
                                                               std::function<void(bool owned)> claimed = {});
  ~ApplicationService();
  ApplicationService(const ApplicationService&) = delete;
  ApplicationService& operator=(const ApplicationService&) = delete;

  struct Impl;

 private:
  explicit ApplicationService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvora::platform::desktop
