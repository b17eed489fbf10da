#pragma once
// The screen on which the reader plays one session: it takes the session's controller from
// the app session, opens the session, follows its state, drives the story playback with
// the display's frames, saves the playback position, reconciles after the app comes back,
// and places the header, the stage, the turn controls, the narration voice and its sheet.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

#include "feature/session/engine/session_ui_state.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// foregroundCount and backgroundCount: how often the app came to the foreground and went
// to the background since it started; each change makes the screen reconcile the session,
// or save the playback position. session must outlive the screen.
void PlayerScreen(const UiPlayerRoute& route, AppSession& session, std::int64_t foregroundCount,
                  std::int64_t backgroundCount, std::function<void()> onClose, std::function<void()> onReportBug,
                  Loc loc = Loc::current());

// The listener's settings before the service's have arrived.
feature::session::NarrationPreferences defaultPlayerNarrationPreferences();

// The error line's text: the service's own message when it has one that is not blank.
std::string playerErrorText(const core::common::AppError& error, const std::string& genericText);

}  // namespace talvora::shared::ios
