#pragma once
// The reader's story screens: the discover tab (the recommended feed and a search), a
// titled story list for the library tab, and a story's detail page that starts or
// continues its session. They reach the backend only through the app session and hand the
// chosen story or the opened session's route back to the host.

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"
#include "platform/async/task.hpp"
#include "platform/ui/resources/resource.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

using StoryHandler = std::function<void(const UiStory&)>;
using RouteHandler = std::function<void(const UiPlayerRoute&)>;
using StoriesLoader = std::function<platform::async::Task<std::vector<UiStory>>()>;

// The search bar over the feed, or over the results of the last search. Typing fetches
// nothing; the search button fetches the trimmed query unless it is the one on screen.
void DiscoverScreen(AppSession& session, StoryHandler onStory, Loc loc = Loc::current());

// A titled list of the stories loader gives, fetched once each time the screen is shown and
// again on refresh or retry.
void StoryListScreen(const ui::StringResource& title, StoriesLoader loader, StoryHandler onStory,
                     Loc loc = Loc::current());

// One story as handed in, with its start-or-continue button; a successful opening hands the
// session's route to onRoute. Leaving the screen cancels an opening still running.
void StoryDetailScreen(const UiStory& story, AppSession& session, RouteHandler onRoute, Loc loc = Loc::current());

// The list of the two screens above: the title row with its refresh, the empty text, then
// one tappable card per story. Every story shows, also when ids repeat.
void StoryRows(const ui::StringResource& title, const std::vector<UiStory>& stories, std::function<void()> reload,
               StoryHandler onStory, Loc loc = Loc::current());

// The title to show: the story's own, untrimmed, unless it is blank. Reads the current
// locale, so call it while composing.
std::string displayTitle(const UiStory& story);
// Genre, rating and play count, those present, joined by " · "; empty when none is.
std::string metadataLine(const UiStory& story);
// The same three parts, each absent when the story lacks it, for a detail line.
std::vector<std::optional<std::string>> metadataParts(const UiStory& story);

}  // namespace talvora::shared::ios
