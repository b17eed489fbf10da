#pragma once
// The shell's application delegate: the only code of the app that deals with push
// messages. At launch it configures the push client when the bundle carries its
// configuration resource and asks for permission to show notifications; whenever it learns
// a registration token it registers the device with the backend. It keeps no state of its
// own: whether push is set up is the push client's. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/task.hpp"
#include "platform/async/task_scope.hpp"
#include "platform/bundle/bundle.hpp"
#include "platform/desktop/user_notification_center.hpp"
#include "platform/http/http_client.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/push/push_messaging.hpp"

namespace talvora::ios {

// The running application, as the delegate sees it.
class Application {
 public:
  virtual ~Application() = default;
  // Asks the system's push service for this device's token; it arrives through
  // didRegisterForRemoteNotifications.
  virtual void registerForRemoteNotifications() = 0;
};

// What the delegate uses of the platform; each outlives the delegate's tasks.
struct ShellServices {
  platform::async::Executor mainExecutor;
  const platform::bundle::Bundle* bundle = nullptr;
  std::shared_ptr<platform::keychain::Keychain> keychain;
  platform::push::PushMessaging* messaging = nullptr;
  platform::desktop::UserNotificationCenter* notificationCenter = nullptr;
  // Sends each registration once, without a base URL of its own.
  platform::http::HttpClient* http = nullptr;
  // Where the registrations run; the shell ends them before the clients go.
  platform::async::TaskScope* tasks = nullptr;
  std::function<std::optional<std::string>()> identifierForVendor;
  std::function<std::string()> localeIdentifier;
  std::string (*randomUuid)() = nullptr;
};

class TalvoraAppDelegate final : public platform::push::MessagingDelegate,
                                 public platform::desktop::NotificationCenterDelegate,
                                 public std::enable_shared_from_this<TalvoraAppDelegate> {
 public:
  // Owned by a shared_ptr: the push client and the notification centre hold it weakly.
  static std::shared_ptr<TalvoraAppDelegate> make(ShellServices services);

  // Returns true; the launch options are not looked at.
  bool didFinishLaunching(Application& application);
  void didRegisterForRemoteNotifications(Application& application, std::string deviceToken);
  void applicationDidBecomeActive(Application& application);
  void didReceiveRegistrationToken(platform::push::PushMessaging& messaging, std::optional<std::string> token) override;

  // Posts the token to the backend's devices endpoint; ends normally when it got any answer
  // or skipped the registration, and throws when the exchange fails.
  platform::async::Task<void> registerDevice(std::string token);

 private:
  explicit TalvoraAppDelegate(ShellServices services) : services_(std::move(services)) {}
  void startRegistration(std::string token);

  const ShellServices services_;
};

}  // namespace talvora::ios
