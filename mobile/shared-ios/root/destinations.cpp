/*
 * Maps each tab to its route name, its label and the screen it shows, and gives each role its
 * ordered tab list. Names and labels come from one constant table, searched by entryOf. Drawing
 * goes through two switches, one per role, which take the current screen table and call its entry
 * with the session and the callbacks that the tab needs. Callbacks built here are remembered, so a
 * screen sees the same object from one composition to the next.
 */
#include "mobile/shared-ios/root/destinations.hpp"

#include <array>

#include "mobile/shared-ios/resources/res.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

using resources::Res;

namespace {

struct DestinationEntry {
  Destination destination;
  std::string_view route;
  // The accessor's address and not the resource itself: the table can then be a compile-time
  // constant, and the resource is fetched when label() is called.
  const ui::StringResource& (*label)();
};

// One row for each value of Destination. A value added without a row would pass for the first row,
// discover, in both route() and label(), because entryOf falls back on it.
constexpr std::array<DestinationEntry, 9> kEntries{{
    {Destination::DISCOVER, "discover", &Res::string::nav_discover},
    {Destination::LIBRARY, "library", &Res::string::nav_library},
    {Destination::SESSIONS, "sessions", &Res::string::nav_sessions},
    {Destination::PROFILE, "profile", &Res::string::nav_profile},
    {Destination::DASHBOARD, "dashboard", &Res::string::nav_dashboard},
    {Destination::STORIES, "stories", &Res::string::nav_stories},
    {Destination::WORLDS, "worlds", &Res::string::nav_worlds},
    {Destination::AUDIENCE, "audience", &Res::string::nav_audience},
    {Destination::EARNINGS, "earnings", &Res::string::nav_earnings},
}};

const DestinationEntry& entryOf(Destination destination) {
  for (const DestinationEntry& e : kEntries)
    if (e.destination == destination) return e;
  return kEntries.front();  // unreachable for a declared entry
}

// These arrays have static storage, so the spans handed out below stay valid for the whole run.
constexpr std::array kReader{Destination::DISCOVER, Destination::LIBRARY, Destination::SESSIONS, Destination::PROFILE};
constexpr std::array kCreator{Destination::DASHBOARD, Destination::STORIES, Destination::WORLDS, Destination::AUDIENCE,
                              Destination::EARNINGS};

}  // namespace

std::string_view route(Destination destination) { return entryOf(destination).route; }

const ui::StringResource& label(Destination destination) { return entryOf(destination).label(); }

std::span<const Destination> readerDestinations() { return kReader; }

std::span<const Destination> creatorDestinations() { return kCreator; }

std::span<const Destination> destinationsFor(TalvoraAppRole role) {
  // Any role other than READER gets the creator's tabs.
  return role == TalvoraAppRole::READER ? readerDestinations() : creatorDestinations();
}

void ReaderDestination(Destination destination, AppSession& session, const StoryCallback& onStory,
                       const RouteCallback& onRoute, std::source_location loc) {
  const AppScreens& screens = currentAppScreens();
  ui::group(
      [&] {
        switch (destination) {
          case Destination::DISCOVER: ui::group([&] { showScreen(screens.discover, session, onStory); }); break;
          case Destination::LIBRARY:
            ui::group([&] {
              // The same loader while the session is the same, so the list does not reload
              // on every composition.
              const StoryLoader& loader =
                  ui::remember(&session, [&session] { return StoryLoader([s = &session] { return s->library(); }); });
              showScreen(screens.storyList, Res::string::library_title(), loader, onStory);
            });
            break;
          case Destination::SESSIONS: ui::group([&] { showScreen(screens.sessionList, session, onRoute); }); break;
          case Destination::PROFILE: ui::group([&] { showScreen(screens.profile, session); }); break;
          default: break;
        }
      },
      loc);
}

void CreatorDestination(Destination destination, AppSession& session,
                        const std::function<void(Destination)>& onNavigate, std::source_location loc) {
  const AppScreens& screens = currentAppScreens();
  ui::group(
      [&] {
        switch (destination) {
          case Destination::DASHBOARD:
            ui::group([&] {
              // Turns the one-argument onNavigate into the plain callback that the dashboard
              // takes. The key is the address of onNavigate while the lambda holds a copy of it,
              // so the caller must keep the function in one place; a different function stored at
              // the same address would not be picked up.
              const std::function<void()>& onStories = ui::remember(&onNavigate, [&onNavigate] {
                return std::function<void()>([onNavigate] { onNavigate(Destination::STORIES); });
              });
              showScreen(screens.creatorHome, session, onStories);
            });
            break;
          case Destination::STORIES: ui::group([&] { showScreen(screens.creatorStories, session); }); break;
          case Destination::WORLDS: ui::group([&] { showScreen(screens.worlds, session); }); break;
          case Destination::AUDIENCE: ui::group([&] { showScreen(screens.audience, session); }); break;
          case Destination::EARNINGS: ui::group([&] { showScreen(screens.earnings, session); }); break;
          default: break;
        }
      },
      loc);
}

}  // namespace talvora::shared::ios
