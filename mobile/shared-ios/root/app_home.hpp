#pragma once
// The signed-in home: a header with the app's name, the environment and two actions, a
// scrolling row of the role's tabs, and one content screen (the selected tab, a story's
// detail or the player), with the bug report over everything. Navigation is four
// remembered values; a deep link selects the tab it names.

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/root/destinations.hpp"

namespace talvora::shared::ios {

// What a deep link's route names: the part after its last "/", lower-cased with the root
// locale's rules.
std::string deepLinkTarget(std::string_view route);

// The first of tabs whose route is the route's target; none for an absent route and for a
// target no tab has.
std::optional<Destination> deepLinkDestination(std::span<const Destination> tabs,
                                               const std::optional<std::string>& route);

void AppHome(TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
             const std::optional<std::string>& route, std::int64_t foregroundCount, std::int64_t backgroundCount,
             std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
