#pragma once
// A small root the shell hosts while the app root is not there yet: the composition root's
// graph under the theme, showing the app's name and the router's route.

#include <string>

#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "mobile/shared-ios/app/ios_app_session.hpp"

namespace talvora::ios {

HostedViewController interimViewController(bool creator, const std::string& environmentName,
                                           const std::string& apiBaseUrl, const std::string& bundleId,
                                           shared::ios::IosDeepLinkRouter& router, shared::ios::AppHost host);

}  // namespace talvora::ios
