#include "mobile/shared-ios/root/app_screens.hpp"

#include "mobile/shared-ios/screens/account/account_screens.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"

namespace talvora::shared::ios {

namespace {

AppScreens makeRealScreens() {
  AppScreens s;
  s.login = [](TalvoraAppRole role, bool restoring, AppSession& session) { LoginScreen(role, restoring, session); };
  s.bugReport = [](TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                   const std::function<void()>& onClose) { BugReportScreen(role, environment, session, onClose); };
  s.profile = [](AppSession& session) { ProfileScreen(session); };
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
  static const AppScreens screens = makeRealScreens();
  return screens;
}

const AppScreens& currentAppScreens() {
  const AppScreens* provided = LocalAppScreens.current();
  return provided ? *provided : realAppScreens();
}

}  // namespace talvora::shared::ios
