#pragma once
// The notification centre the shell asks for permission to show notifications.

#include <exception>
#include <functional>
#include <memory>

namespace talvora::platform::desktop {

// Permission options, as bits.
enum AuthorizationOption : unsigned { kAuthorizationBadge = 1, kAuthorizationSound = 2, kAuthorizationAlert = 4 };

// The centre's delegate: the platform's defaults apply to everything it does not handle.
class NotificationCenterDelegate {
 public:
  virtual ~NotificationCenterDelegate() = default;
};

// granted, and the failure that kept the question from being answered (if any).
using AuthorizationCompletion = std::function<void(bool granted, std::exception_ptr error)>;

class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  // Held weakly.
  virtual void setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) = 0;
  // The completion runs once, on a thread of the centre's own (not the caller's).
  virtual void requestAuthorization(unsigned options, AuthorizationCompletion completion) = 0;
};

}  // namespace talvora::platform::desktop
