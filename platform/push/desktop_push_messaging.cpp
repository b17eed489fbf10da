/*
 * Issues a registration token and reports it once per run to a delegate. configure() and
 * setDelegate() may come in either order: both end in reportTokenOnce(), which acts once the
 * client is configured and has a living delegate. The token is made on first need by token(),
 * which looks in memory, then in the state folder, and then draws a new one. Delegate calls and
 * completions are posted to the executor rather than made directly.
 */
#include "platform/push/desktop_push_messaging.hpp"

#include <boost/asio/post.hpp>

#include <stdexcept>
#include <utility>

#include "platform/bundle/property_list.hpp"
#include "platform/host/private_directory.hpp"
#include "platform/text/base64.hpp"
#include "platform/text/uuid.hpp"

namespace talvora::platform::push {

namespace {

constexpr std::size_t kTokenBytes = 32;

// Accepts only bytes 0x21 to 0x7e, so a kept file that is empty or ends in a newline is refused
// and token() issues another.
bool isTokenText(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

}  // namespace

DesktopPushMessaging::DesktopPushMessaging(async::Executor executor, bundle::Bundle bundle,
                                           std::filesystem::path stateDirectory)
    : executor_(std::move(executor)), bundle_(std::move(bundle)), stateDirectory_(std::move(stateDirectory)) {}

void DesktopPushMessaging::configure() {
  affinity_.check();
  if (configured_) return;
  auto path = bundle_.pathForResource(kConfigurationResourceName, kConfigurationResourceType);
  // This and the later early returns leave configured_ false, so another configure() reads the
  // resource again.
  if (!path) return;
  auto bytes = host::readSmallFile(*path);
  if (!bytes) return;
  try {
    bundle::PlistValue config = bundle::parsePropertyList(*bytes);
    const bundle::PlistDict* dict = config.asDict();
    if (!dict) return;
    // A dictionary without a SENDER_ID text still configures the client; its new tokens just carry
    // no prefix.
    if (const bundle::PlistValue* sender = bundle::find(*dict, "SENDER_ID"); sender && sender->asString())
      senderId_ = *sender->asString();
  } catch (const bundle::PlistError&) {
    return;
  }
  configured_ = true;
  reportTokenOnce();
}

void DesktopPushMessaging::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
  affinity_.check();
  delegate_ = std::move(delegate);
  reportTokenOnce();
}

void DesktopPushMessaging::setApnsToken(std::string deviceToken) {
  affinity_.check();
  apnsToken_ = std::move(deviceToken);
}

const std::string& DesktopPushMessaging::token() {
  if (token_) return *token_;
  const std::filesystem::path file = stateDirectory_ / "registration_token";
  if (auto kept = host::readSmallFile(file); kept && isTokenText(*kept)) {
    token_ = std::move(*kept);
    return *token_;
  }
  std::string issued = text::base64UrlEncode(text::randomBytes(kTokenBytes), false);
  // A sender id that fails the check is left out, because the whole token would fail it too when
  // read back at the next start. With the id "42" the token begins "42:".
  if (!senderId_.empty() && isTokenText(senderId_)) issued = senderId_ + ":" + issued;
  // Not kept: this run still has its token; the next one issues another.
  (void)host::writePrivateFile(file, issued);
  token_ = std::move(issued);
  return *token_;
}

// The client tells its delegate of the token once per run, as soon as it is configured and
// has a delegate.
void DesktopPushMessaging::reportTokenOnce() {
  if (!configured_ || reported_ || delegate_.expired()) return;
  // Set before posting, so that a setDelegate() arriving before the posted call runs does not
  // queue a second report.
  reported_ = true;
  std::string current = token();
  boost::asio::post(executor_, [alive = self_.ref(), weak = delegate_, current] {
    auto* self = alive.get();
    if (!self) return;
    if (auto delegate = weak.lock()) delegate->didReceiveRegistrationToken(*self, current);
  });
}

void DesktopPushMessaging::fetchToken(TokenCompletion completion) {
  affinity_.check();
  // Returns before token() is reached, so an unconfigured client neither draws nor writes a token.
  if (!configured_) {
    boost::asio::post(executor_, [completion = std::move(completion)] {
      completion(std::nullopt, std::make_exception_ptr(std::runtime_error("push messaging is not configured")));
    });
    return;
  }
  std::string current = token();
  // Carries its own copy of the token and no reference to the client, so the completion does not
  // depend on the client still existing.
  boost::asio::post(executor_, [completion = std::move(completion), current] { completion(current, nullptr); });
}

std::string deviceTokenIn(const std::filesystem::path& stateDirectory) {
  const std::filesystem::path file = stateDirectory / "device_token";
  // Raw bytes have no text form to check, so the length decides: a file of any size but 32 is
  // replaced.
  if (auto kept = host::readSmallFile(file); kept && kept->size() == kTokenBytes) return *kept;
  std::string token = text::randomBytes(kTokenBytes);
  (void)host::writePrivateFile(file, token);
  return token;
}

}  // namespace talvora::platform::push
