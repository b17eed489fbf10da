#pragma once
// The objects a window shows on the accessibility bus: the application, its frame and
// one object per accessible of the latest snapshot, with the protocol's interfaces, and the
// events that tell a screen reader what changed. Each call and property read is answered
// from a table of interface and member (atspi_server.cpp); the events are sent from
// atspi_events.cpp.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/accessibility/accessible_tree.hpp"
#include "platform/ui/accessibility/reader_request.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;

namespace talvora::ui::accessibility {

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

class AtspiServer {
 public:
  AtspiServer(std::string applicationName, std::function<void(Request)> requests);
  ~AtspiServer();
  AtspiServer(const AtspiServer&) = delete;
  AtspiServer& operator=(const AtspiServer&) = delete;

  void setConnection(GDBusConnection* bus);
  // Registers the accessibles' paths (and the cache's) on bus; 0 when that fails. Calls
  // come to the thread-default context of the caller.
  unsigned registerSubtree(GDBusConnection* bus);
  unsigned registerCache(GDBusConnection* bus);
  // The registry's root: the application's parent.
  void setDesktop(const std::string& name, const std::string& path);
  void request(Request r) const;

  // The snapshot to answer from from now on. Any thread.
  void publish(std::shared_ptr<const Snapshot> snapshot);
  // Sends the events of what changed, in order; on the thread whose context serves the
  // calls, as GDBus spends most of a send laying the message out.
  void send(const std::vector<Change>& changes) const;

  // GDBus's entry points and the handler of each interface's members.
  struct MemberHandlers;

 private:
  std::shared_ptr<const Snapshot> current() const;
  void emit(const Change& c) const;

  std::string applicationName_;
  std::function<void(Request)> requests_;
  GDBusNodeInfo* interfaces_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string me_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::string desktopName_, desktopPath_;
  int applicationId_ = 0;
};

}  // namespace talvora::ui::accessibility
