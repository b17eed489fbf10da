#pragma once
// The reader's sessions tab: the sessions as the service lists them; a tap reopens one
// (one opening at a time) and hands its route to the host, and a failed opening shows
// under the row that was tapped.

#include <source_location>

#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"

namespace talvora::shared::ios {

void SessionListScreen(AppSession& session, RouteHandler onRoute,
                       std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
