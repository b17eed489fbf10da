#pragma once
// The notification centre of a freedesktop session: notifications can be shown when the
// desktop's notification service (org.freedesktop.Notifications on the session bus)
// answers, so that answer is the permission.

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop/user_notification_center.hpp"

namespace talvora::platform::desktop {

class FreedesktopNotificationCenter final : public UserNotificationCenter {
 public:
  explicit FreedesktopNotificationCenter(std::chrono::milliseconds answerTimeout = std::chrono::seconds(5));
  // Waits for the questions in flight.
  ~FreedesktopNotificationCenter() override;

  void setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) override;
  // Asks the service for its identity on a thread of its own: granted when it answers;
  // refused, with the bus's error, when there is no bus or no service.
  void requestAuthorization(unsigned options, AuthorizationCompletion completion) override;

 private:
  std::chrono::milliseconds answerTimeout_;
  std::mutex mutex_;
  std::weak_ptr<NotificationCenterDelegate> delegate_;
  std::vector<std::jthread> questions_;
};

}  // namespace talvora::platform::desktop
