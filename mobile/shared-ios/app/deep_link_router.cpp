#include "mobile/shared-ios/app/deep_link_router.hpp"

#include <limits>

#include "platform/text/whitespace.hpp"

namespace talvora::shared::ios {

std::string IosDeepLinkRouter::routeFor(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) rest = url.substr(scheme + 3);
  // Without a "/" after the scheme the whole URL is kept, scheme included: the home's
  // last-segment rule still finds the tab in it.
  std::string_view path = url;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) path = rest.substr(slash + 1);
  if (const auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
  if (platform::text::isBlank(path, platform::text::kUnicodeWhiteSpace)) return "Home";
  return std::string(path);
}

void IosDeepLinkRouter::open(std::string_view url) {
  affinity_.check();
  route_.setValue(routeFor(url));
}

namespace {
// Saturated, so that no count of calls can overflow.
std::int64_t next(std::int64_t count) { return count == std::numeric_limits<std::int64_t>::max() ? count : count + 1; }
}  // namespace

void IosDeepLinkRouter::foreground() {
  affinity_.check();
  foregroundCount_.setValue(next(foregroundCount_.value()));
}

void IosDeepLinkRouter::background() {
  affinity_.check();
  backgroundCount_.setValue(next(backgroundCount_.value()));
}

}  // namespace talvora::shared::ios
