#pragma once
// The desktop's stand-in of the push-messaging client. Its configuration resource is a
// property list holding a dictionary (a "SENDER_ID" text, when there, prefixes the tokens);
// the registration token it issues is random and kept in its state folder, readable by the
// user only, so the same installation keeps its token across starts.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/affinity.hpp"
#include "platform/async/task.hpp"
#include "platform/base/weak_ref.hpp"
#include "platform/bundle/bundle.hpp"
#include "platform/push/push_messaging.hpp"

namespace talvora::platform::push {

class DesktopPushMessaging final : public PushMessaging {
 public:
  // stateDirectory: where the token is kept (made when first needed).
  DesktopPushMessaging(async::Executor executor, bundle::Bundle bundle, std::filesystem::path stateDirectory);

  bool isConfigured() const override { return configured_; }
  void configure() override;
  void setDelegate(std::weak_ptr<MessagingDelegate> delegate) override;
  void setApnsToken(std::string deviceToken) override;
  void fetchToken(TokenCompletion completion) override;

  const std::optional<std::string>& apnsToken() const noexcept { return apnsToken_; }

 private:
  const std::string& token();
  void reportTokenOnce();

  async::ThreadAffinity affinity_;
  async::Executor executor_;
  bundle::Bundle bundle_;
  std::filesystem::path stateDirectory_;
  bool configured_ = false;
  bool reported_ = false;
  std::string senderId_;
  std::optional<std::string> token_;
  std::optional<std::string> apnsToken_;
  std::weak_ptr<MessagingDelegate> delegate_;
  // Posted reports run only while the client exists.
  base::WeakRefSource<DesktopPushMessaging> self_{this};
};

// The system push service's device token of this installation for a state folder: 32
// random bytes, made once and kept there.
std::string deviceTokenIn(const std::filesystem::path& stateDirectory);

}  // namespace talvora::platform::push
