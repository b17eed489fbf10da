#include "iosApp/Sources/Common/shared_module_entries.hpp"

#include <utility>

#include "iosApp/Sources/Common/interim_root.hpp"

namespace talvora::ios {

namespace {

DesktopEntry interimEntry(bool creator) {
  return [creator](const std::string& environmentName, const std::string& apiBaseUrl, const std::string& bundleId,
                   shared::ios::IosDeepLinkRouter& router, shared::ios::AppHost host) {
    return interimViewController(creator, environmentName, apiBaseUrl, bundleId, router, std::move(host));
  };
}

}  // namespace

DesktopEntry creatorEntry() { return interimEntry(true); }
DesktopEntry readerEntry() { return interimEntry(false); }

}  // namespace talvora::ios
