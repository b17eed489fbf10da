#include "mobile/shared-ios/root/talvora_app.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "mobile/shared-ios/root/app_home.hpp"
#include "mobile/shared-ios/root/app_screens.hpp"
#include "mobile/shared-ios/screens/account/auth_landing.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "mobile/shared-ios/theme/talvora_typography.hpp"
#include "platform/async/capture.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/collect_as_state.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

namespace async = platform::async;
using core::auth::AuthState;

namespace {

// The first frame is the landing while the stored login is read: its texts in the theme's
// type scale are laid out and drawn ahead, on the window's fonts thread.
const ui::FirstTextLayouts kLandingTexts([] { return authLandingTexts(talvoraTypography(talvoraFaces())); });

}  // namespace

void TalvoraApp(TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                const std::optional<std::string>& route, std::int64_t foregroundCount, std::int64_t backgroundCount,
                std::source_location loc) {
  ui::group(
      [&] {
        const AuthState& state = ui::collectAsState(session.state()).value();
        // Set when reading the stored login failed: the login state may then never leave
        // Unknown, and the sign-in screen must not wait for it.
        ui::MutableState<bool> restoreFailed = ui::remember(&session, [] { return ui::mutableStateOf(false); });
        ui::LaunchedEffect(&session, [s = &session, restoreFailed]() mutable -> async::Task<void> {
          // After the frame being composed: the first frame shows the restoring form and
          // does not wait for the stored login to be read.
          co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
          // Read already, before the first frame (the composition root's restoreBy).
          if (!s->state().value().is<AuthState::Unknown>()) co_return;
          const async::Outcome<void> restored = co_await async::capture(s->initialize());
          if (restored.succeeded()) co_return;
          // Whatever of the unreadable login can be forgotten is; the person signs in anew.
          co_await async::ignoreFailure(s->logout());
          restoreFailed.setValue(true);
        });

        const bool signedIn = state.is<AuthState::LoggedIn>();
        const bool restoring = state.is<AuthState::Unknown>() && !restoreFailed.value();
        ui::CompositionLocalProvider(
            {ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(ui::currentLocaleTag()))}, [&] {
              TalvoraTheme([&] {
                ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] {
                  if (signedIn)
                    AppHome(role, environment, session, route, foregroundCount, backgroundCount);
                  else
                    ui::group([&] { showScreen(currentAppScreens().login, role, restoring, session); });
                });
              });
            });
      },
      loc);
}

}  // namespace talvora::shared::ios
