/*
 * Adapts the shared module's entry functions, which return a uniquely owned controller, to the
 * shell's entry type, which returns an owner and a drawing callback.
 */
#include "iosApp/Sources/Common/shared_module_entries.hpp"

#include <memory>
#include <utility>

#include "mobile/shared-ios/root/main_view_controller.hpp"

namespace talvora::ios {

namespace {

using Entry = std::unique_ptr<shared::ios::TalvoraViewController> (*)(const std::string&, const std::string&,
                                                                      const std::string&,
                                                                      shared::ios::IosDeepLinkRouter&,
                                                                      shared::ios::AppHost);

DesktopEntry hosted(Entry entry) {
  return [entry](const std::string& environmentName, const std::string& apiBaseUrl, const std::string& bundleId,
                 shared::ios::IosDeepLinkRouter& router, shared::ios::AppHost host) {
    // Made shared because the owner field is a shared_ptr<void>, which still destroys the
    // controller through its real type.
    std::shared_ptr<shared::ios::TalvoraViewController> controller =
        entry(environmentName, apiBaseUrl, bundleId, router, std::move(host));
    // The callback holds a raw pointer, so ownership stays with the owner field alone; a copy of
    // the callback must not run once the owner is gone.
    return HostedViewController{controller, [raw = controller.get()] { raw->Content(); }};
  };
}

}  // namespace

DesktopEntry creatorEntry() { return hosted(&shared::ios::creatorViewController); }
DesktopEntry readerEntry() { return hosted(&shared::ios::readerViewController); }

}  // namespace talvora::ios
