#pragma once
// A stand-in for the desktop portal's file chooser on the test's session bus: it owns the
// portal's name and answers every OpenFile at once, as the answer says.

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace talvora::platform::media::testing {

struct PortalAnswer {
  guint32 response = 0;  // 0 picked, 1 cancelled
  std::string uri;       // the picked file; none when empty
  // Not empty: another client of the bus answers first, on the request path, with this file.
  std::string rogueUri;
  // Answers on a request path of its own, as a portal that knows no handle_token.
  bool ownHandle = false;
};

class StandInPortal {
 public:
  explicit StandInPortal(PortalAnswer answer);
  ~StandInPortal();
  StandInPortal(const StandInPortal&) = delete;
  StandInPortal& operator=(const StandInPortal&) = delete;

  // False when the portal's name could not be had (another owner, no bus).
  bool ready() const { return ready_; }
  int calls() const { return calls_; }
  // What the last OpenFile asked for.
  std::string parentWindow() const;
  std::string filters() const;

 private:
  static void onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  void run();

  const PortalAnswer answer_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> calls_{0};
  std::atomic<GMainContext*> context_{nullptr};
  GDBusConnection* rogue_ = nullptr;  // the portal's thread only
  mutable std::mutex mutex_;
  std::string parentWindow_;
  std::string filters_;
};

}  // namespace talvora::platform::media::testing
