#pragma once
// The one object through which the native shell reaches the shared module after start-up:
// every opened URL becomes a route text, and the scene's moves to the foreground and to
// the background become two counters whose changes the player screen reacts to. Each is
// an observable value that notifies only when it changes. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/affinity.hpp"
#include "platform/async/state_flow.hpp"

namespace talvora::shared::ios {

class IosDeepLinkRouter {
 public:
  IosDeepLinkRouter() = default;
  IosDeepLinkRouter(const IosDeepLinkRouter&) = delete;
  IosDeepLinkRouter& operator=(const IosDeepLinkRouter&) = delete;

  // The text after the first "/" that follows "://" (the whole URL when there is none),
  // up to the first "?"; "Home" when that is blank. Case and further "/" are kept.
  static std::string routeFor(std::string_view url);

  void open(std::string_view url);
  void foreground();
  void background();

  platform::async::StateFlow<std::optional<std::string>> route() const { return route_.asStateFlow(); }
  platform::async::StateFlow<std::int64_t> foregroundCount() const { return foregroundCount_.asStateFlow(); }
  platform::async::StateFlow<std::int64_t> backgroundCount() const { return backgroundCount_.asStateFlow(); }

 private:
  platform::async::ThreadAffinity affinity_;
  platform::async::MutableStateFlow<std::optional<std::string>> route_{std::nullopt};
  platform::async::MutableStateFlow<std::int64_t> foregroundCount_{0};
  platform::async::MutableStateFlow<std::int64_t> backgroundCount_{0};
};

}  // namespace talvora::shared::ios
