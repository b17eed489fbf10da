#pragma once
// The creator studio's five tabs: the dashboard, the stories, the worlds, the audience
// and the earnings. Each screen loads its one model through the app session when it enters
// the UI and again on refresh or retry, shows it read-only, and keeps nothing when it
// leaves.

#include <functional>
#include <source_location>

#include "mobile/shared-ios/app/app_session.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// The dashboard: the first story as the hero, the counts, this month's earnings and the
// first six stories. The hero's button and every story card call onOpenStories.
void CreatorHomeScreen(AppSession& session, std::function<void()> onOpenStories, Loc loc = Loc::current());

// The creator's stories with their status and version numbers.
void CreatorStoriesScreen(AppSession& session, Loc loc = Loc::current());

// The creator's worlds with their status and number of facts.
void WorldsScreen(AppSession& session, Loc loc = Loc::current());

// The subscriber counts and one card per subscriber.
void AudienceScreen(AppSession& session, Loc loc = Loc::current());

// The estimate, lifetime payments, eligible plays, share, pending statements and the
// dates of the next statement and payment.
void EarningsScreen(AppSession& session, Loc loc = Loc::current());

}  // namespace talvora::shared::ios
