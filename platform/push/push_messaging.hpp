#pragma once
// The push-messaging client the shell talks to: configured from the bundle's
// configuration resource, it issues a registration token for this installation and tells
// its delegate of it. Main thread only; completions and delegate calls arrive there too.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora::platform::push {

class PushMessaging;

class MessagingDelegate {
 public:
  virtual ~MessagingDelegate() = default;
  // A registration token (or none) the client learned.
  virtual void didReceiveRegistrationToken(PushMessaging& messaging, std::optional<std::string> token) = 0;
};

using TokenCompletion = std::function<void(std::optional<std::string> token, std::exception_ptr error)>;

class PushMessaging {
 public:
  virtual ~PushMessaging() = default;
  virtual bool isConfigured() const = 0;
  // From the bundle's configuration resource; a resource that does not read leaves the
  // client unconfigured.
  virtual void configure() = 0;
  // Held weakly: a delegate that is gone is told nothing.
  virtual void setDelegate(std::weak_ptr<MessagingDelegate> delegate) = 0;
  // The device token of the system's push service, as raw bytes.
  virtual void setApnsToken(std::string deviceToken) = 0;
  // The current registration token, later on the main thread; an error and no token when
  // the client is not configured.
  virtual void fetchToken(TokenCompletion completion) = 0;
};

// The name and type of the configuration resource in the bundle.
inline constexpr const char* kConfigurationResourceName = "GoogleService-Info";
inline constexpr const char* kConfigurationResourceType = "plist";

}  // namespace talvora::platform::push
