#pragma once
// The screens that the app root and the signed-in home show, as one table of UI functions.
// The app draws the real screens; tests of the root's own logic (which screen shows when,
// and what each callback changes) put recording stand-ins in their place.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"
#include "platform/async/task.hpp"
#include "platform/ui/resources/resource.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::shared::ios {

using StoryCallback = std::function<void(const UiStory&)>;
using RouteCallback = std::function<void(const UiPlayerRoute&)>;
using StoryLoader = std::function<platform::async::Task<std::vector<UiStory>>()>;

// Callbacks are passed by reference to values the caller keeps, so that they keep their
// identity across compositions.
struct AppScreens {
  // Signed out: the sign-in screen, in its restoring form while the stored login is read.
  std::function<void(TalvoraAppRole, bool restoring, AppSession&)> login;
  std::function<void(TalvoraAppRole, TalvoraEnvironment, AppSession&, const std::function<void()>& onClose)> bugReport;
  std::function<void(AppSession&)> profile;
  // Reader.
  std::function<void(AppSession&, const StoryCallback& onStory)> discover;
  std::function<void(const ui::StringResource& title, const StoryLoader& loader, const StoryCallback& onStory)>
      storyList;
  std::function<void(const UiStory&, AppSession&, const RouteCallback& onRoute)> storyDetail;
  std::function<void(AppSession&, const RouteCallback& onRoute)> sessionList;
  std::function<void(const UiPlayerRoute&, AppSession&, std::int64_t foregroundCount, std::int64_t backgroundCount,
                     const std::function<void()>& onClose, const std::function<void()>& onReport)>
      player;
  // Creator.
  std::function<void(AppSession&, const std::function<void()>& onStories)> creatorHome;
  std::function<void(AppSession&)> creatorStories;
  std::function<void(AppSession&)> worlds;
  std::function<void(AppSession&)> audience;
  std::function<void(AppSession&)> earnings;
};

// The app's own screens.
const AppScreens& realAppScreens();

// The screens below a provider; none provided: the real ones.
inline const ui::StaticCompositionLocal<const AppScreens*> LocalAppScreens{nullptr};
const AppScreens& currentAppScreens();

// Draws a screen of the table; an empty entry draws nothing.
template <class F, class... A>
void showScreen(const std::function<F>& screen, A&&... args) {
  if (screen) screen(std::forward<A>(args)...);
}

}  // namespace talvora::shared::ios
