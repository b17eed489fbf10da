#pragma once
// The map of the signed-in app's tabs: every tab of both roles, the fixed, ordered tab list
// of each role, and which screen each tab shows with which arguments.

#include <functional>
#include <source_location>
#include <span>
#include <string_view>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/root/app_screens.hpp"
#include "platform/ui/resources/resource.hpp"

namespace talvora::shared::ios {

enum class Destination { DISCOVER, LIBRARY, SESSIONS, PROFILE, DASHBOARD, STORIES, WORLDS, AUDIENCE, EARNINGS };

// The tab's lower-case name, which deep links are matched against.
std::string_view route(Destination destination);
// The text of the tab's button.
const ui::StringResource& label(Destination destination);

// Discover, library, sessions, profile.
std::span<const Destination> readerDestinations();
// Dashboard, stories, worlds, audience, earnings.
std::span<const Destination> creatorDestinations();
// The role's list: its order is the tab row's, its first entry the tab the home opens on.
std::span<const Destination> destinationsFor(TalvoraAppRole role);

// The screen of one reader tab; nothing for a creator tab.
void ReaderDestination(Destination destination, AppSession& session, const StoryCallback& onStory,
                       const RouteCallback& onRoute, std::source_location loc = std::source_location::current());

// The screen of one creator tab; nothing for a reader tab. The dashboard's button selects
// the stories tab through onNavigate.
void CreatorDestination(Destination destination, AppSession& session,
                        const std::function<void(Destination)>& onNavigate,
                        std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
