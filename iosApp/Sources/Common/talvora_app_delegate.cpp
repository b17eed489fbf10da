/*
 * Sets up push at launch and turns each registration token it learns into a task that posts it to
 * the backend. Tokens come in two ways, from a fetch when the app becomes active and from the push
 * client's own callback, and both end in startRegistration. The system's device token takes
 * another path: it is only handed to the push client. Launch has to configure the client first,
 * since becoming active does nothing until then.
 */
#include "iosApp/Sources/Common/talvora_app_delegate.hpp"

#include <boost/asio/post.hpp>

#include <exception>
#include <utility>

#include "iosApp/Sources/Common/device_registration.hpp"
#include "iosApp/Sources/Common/keychain_tokens.hpp"
#include "platform/async/affinity.hpp"

namespace talvora::ios {

std::shared_ptr<TalvoraAppDelegate> TalvoraAppDelegate::make(ShellServices services) {
  return std::shared_ptr<TalvoraAppDelegate>(new TalvoraAppDelegate(std::move(services)));
}

bool TalvoraAppDelegate::didFinishLaunching(Application& application) {
  platform::async::assertOnExecutor(services_.mainExecutor);
  auto& messaging = *services_.messaging;
  // A client that is already configured ends the launch here, so the delegates are not set and
  // permission is not asked a second time.
  if (messaging.isConfigured()) return true;
  if (!services_.bundle->pathForResource(platform::push::kConfigurationResourceName,
                                         platform::push::kConfigurationResourceType))
    return true;
  messaging.configure();
  // Held weakly, so neither client keeps the delegate alive; weak_from_this needs the shared_ptr
  // that make creates.
  messaging.setDelegate(weak_from_this());
  services_.notificationCenter->setDelegate(weak_from_this());
  const unsigned options = platform::desktop::kAuthorizationAlert | platform::desktop::kAuthorizationBadge |
                           platform::desktop::kAuthorizationSound;
  // The answer comes on the centre's thread; its error is not looked at.
  services_.notificationCenter->requestAuthorization(
      options, [main = services_.mainExecutor, &application](bool granted, std::exception_ptr) {
        if (!granted) return;
        // The application is captured by reference and used later, so it must outlive both the
        // permission answer and this posted call.
        boost::asio::post(main, [&application] { application.registerForRemoteNotifications(); });
      });
  return true;
}

void TalvoraAppDelegate::didRegisterForRemoteNotifications(Application&, std::string deviceToken) {
  platform::async::assertOnExecutor(services_.mainExecutor);
  services_.messaging->setApnsToken(std::move(deviceToken));
}

void TalvoraAppDelegate::applicationDidBecomeActive(Application&) {
  platform::async::assertOnExecutor(services_.mainExecutor);
  if (!services_.messaging->isConfigured()) return;
  // A weak capture: a token that arrives after the delegate is gone is dropped instead of
  // prolonging its life.
  services_.messaging->fetchToken([weak = weak_from_this()](std::optional<std::string> token, std::exception_ptr) {
    auto self = weak.lock();
    if (!self || !token) return;
    self->startRegistration(std::move(*token));
  });
}

void TalvoraAppDelegate::didReceiveRegistrationToken(platform::push::PushMessaging&, std::optional<std::string> token) {
  if (!token) return;
  // Back on the main thread, holding the delegate, whichever thread the client called on.
  boost::asio::post(services_.mainExecutor, [self = shared_from_this(), token = std::move(*token)]() mutable {
    self->startRegistration(std::move(token));
  });
}

namespace {

// As a free coroutine it keeps its parameters in its own frame, so the shared_ptr holds the
// delegate until registerDevice ends; a member coroutine alone would keep only a bare this.
platform::async::Task<void> registration(std::shared_ptr<TalvoraAppDelegate> delegate, std::string token) {
  co_await delegate->registerDevice(std::move(token));
}

}  // namespace

// Every token is registered, the same one again included; failures are dropped.
void TalvoraAppDelegate::startRegistration(std::string token) {
  services_.tasks->launch(registration(shared_from_this(), std::move(token)), [](std::exception_ptr) {});
}

platform::async::Task<void> TalvoraAppDelegate::registerDevice(std::string token) {
  platform::async::assertOnExecutor(services_.mainExecutor);
  const auto& bundle = *services_.bundle;
  DeviceRegistrationInputs inputs;
  inputs.bundleId = bundle.bundleIdentifier();
  // The token is stored per bundle id, so without an id the keychain is not asked and accessToken
  // stays empty.
  if (inputs.bundleId) inputs.accessToken = KeychainTokens::accessToken(*services_.keychain, *inputs.bundleId);
  inputs.apiBaseUrl = bundle.stringForInfoDictionaryKey("API_BASE_URL");
  inputs.identifierForVendor = services_.identifierForVendor();
  inputs.appVersion = bundle.stringForInfoDictionaryKey("CFBundleShortVersionString").value_or("");
  inputs.localeIdentifier = services_.localeIdentifier();
  auto request =
      deviceRegistrationRequest(token, inputs, services_.randomUuid ? services_.randomUuid : &randomUpperUuid);
  // Before a sign-in, for example, there is no access token and the task ends here; the next
  // activation that yields a token tries again.
  if (!request) co_return;
  // The answer is not read: any status ends the registration, and nothing is retried.
  auto response = co_await services_.http->send(std::move(*request));
  (void)response;
}

}  // namespace talvora::ios
