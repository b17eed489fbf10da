#pragma once
// The whole signed-out interface: the landing with its sign-in, registration and password
// reset panels, and the legal documents. It owns the form's state, validates it and runs the
// account actions through the app session; a successful sign-in changes the login state,
// and the app root then replaces the screen.

#include <source_location>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/app_session.hpp"

namespace talvora::shared::ios {

// restoring: the stored login is still being read; no action starts meanwhile. The session
// must outlive the screen.
void LoginScreen(TalvoraAppRole role, bool restoring, AppSession& session,
                 std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
