#pragma once
// The root of the visible app: restores the stored login once, then shows the sign-in
// screen until the person is signed in and the signed-in home after that, in the app's
// theme and in the layout direction of the current language.

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/app_session.hpp"

namespace talvora::shared::ios {

// route, foregroundCount and backgroundCount are the deep-link router's current values,
// handed to the signed-in home unchanged. A restore that fails leaves the app signed out
// (after clearing what it can), never stuck in its restoring form.
void TalvoraApp(TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                const std::optional<std::string>& route = std::nullopt, std::int64_t foregroundCount = 0,
                std::int64_t backgroundCount = 0, std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
