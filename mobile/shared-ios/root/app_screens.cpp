/*
 * Fills the table of screen functions with the app's real screens and picks the table a
 * composition draws from. Each entry is a thin lambda that hands its arguments on to one screen
 * function. The root and the tab code call currentAppScreens() while composing; it prefers a table
 * provided through LocalAppScreens and otherwise returns the one real table.
 */
#include "mobile/shared-ios/root/app_screens.hpp"

#include "mobile/shared-ios/screens/account/account_screens.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "mobile/shared-ios/screens/player/player_screen.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "mobile/shared-ios/screens/reader/session_list_screen.hpp"

namespace talvora::shared::ios {

namespace {

// A field of AppScreens that gets no line here still compiles, but showScreen skips an empty
// function, so its screen would silently draw nothing.
AppScreens makeRealScreens() {
  AppScreens s;
  s.login = [](TalvoraAppRole role, bool restoring, AppSession& session) { LoginScreen(role, restoring, session); };
  s.bugReport = [](TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                   const std::function<void()>& onClose) { BugReportScreen(role, environment, session, onClose); };
  s.profile = [](AppSession& session) { ProfileScreen(session); };
  s.discover = [](AppSession& session, const StoryCallback& onStory) { DiscoverScreen(session, onStory); };
  s.storyList = [](const ui::StringResource& title, const StoryLoader& loader, const StoryCallback& onStory) {
    StoryListScreen(title, loader, onStory);
  };
  s.storyDetail = [](const UiStory& story, AppSession& session, const RouteCallback& onRoute) {
    StoryDetailScreen(story, session, onRoute);
  };
  s.sessionList = [](AppSession& session, const RouteCallback& onRoute) { SessionListScreen(session, onRoute); };
  s.player = [](const UiPlayerRoute& route, AppSession& session, std::int64_t foregroundCount,
                std::int64_t backgroundCount, const std::function<void()>& onClose,
                const std::function<void()>& onReport) {
    PlayerScreen(route, session, foregroundCount, backgroundCount, onClose, onReport);
  };
  s.creatorHome = [](AppSession& session, const std::function<void()>& onStories) {
    CreatorHomeScreen(session, onStories);
  };
  s.creatorStories = [](AppSession& session) { CreatorStoriesScreen(session); };
  s.worlds = [](AppSession& session) { WorldsScreen(session); };
  s.audience = [](AppSession& session) { AudienceScreen(session); };
  s.earnings = [](AppSession& session) { EarningsScreen(session); };
  return s;
}

}  // namespace

const AppScreens& realAppScreens() {
  // Built on the first call, once even if threads race for it, and kept until the program ends, so
  // callers may hold on to the reference.
  static const AppScreens screens = makeRealScreens();
  return screens;
}

const AppScreens& currentAppScreens() {
  // The local carries a bare pointer: whoever provides a table must keep it alive for as long as
  // anything below the provider composes.
  const AppScreens* provided = LocalAppScreens.current();
  return provided ? *provided : realAppScreens();
}

}  // namespace talvora::shared::ios
