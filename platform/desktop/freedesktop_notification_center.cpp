/*
 * Asks the desktop's notification service over the session bus who it is, and takes a reply as
 * permission. Each request runs serviceAnswers on a new thread and calls the completion from that
 * thread, not the caller's. The mutex guards the delegate and the thread list, and the destructor
 * waits for the threads.
 */
#include "platform/desktop/freedesktop_notification_center.hpp"

#include <gio/gio.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/desktop/session_bus.hpp"

namespace talvora::platform::desktop {

namespace {

// Whether the notification service answers; the reason when it does not.
bool serviceAnswers(std::chrono::milliseconds timeout, std::string& error) {
  // Connecting has its own limit, kBusDeadline; `timeout` bounds only the call below. With the
  // defaults the two waits can add up to 2 s + 5 s.
  BusConnection bus = connectSessionBus(&error);
  if (!bus) return false;
  GError* failure = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(timeout.count()), nullptr, &failure);
  if (!answer) {
    error = failure ? failure->message : "no answer";
    if (failure) g_error_free(failure);
    return false;
  }
  g_variant_unref(answer);
  return true;
}

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(std::chrono::milliseconds answerTimeout)
    : answerTimeout_(answerTimeout) {}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
  std::vector<std::jthread> questions;
  {
    // Only the swap needs the lock: joining while holding it would deadlock with a completion that
    // takes the mutex.
    std::lock_guard lock(mutex_);
    questions.swap(questions_);
  }
}  // the threads join here

void FreedesktopNotificationCenter::setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void FreedesktopNotificationCenter::requestAuthorization(unsigned, AuthorizationCompletion completion) {
  std::lock_guard lock(mutex_);
  questions_.emplace_back([timeout = answerTimeout_, completion = std::move(completion)] {
    std::string error;
    if (serviceAnswers(timeout, error)) {
      completion(true, nullptr);
    } else {
      completion(false, std::make_exception_ptr(std::runtime_error("notifications: " + error)));
    }
  });
}

}  // namespace talvora::platform::desktop
