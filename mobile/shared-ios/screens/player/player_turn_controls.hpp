#pragma once
// The frame of the player and the reader's turn: the header with title, back, bug report
// and progress; the offered choices; continue, retry and the session's pause, resume and
// end; the free-text composer. Each decides from the session state alone what it shows and
// enables, and only reports presses.

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "feature/session/engine/session_ui_state.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// What the turn controls derive from the state.
struct PlayerTurnRules {
  bool turnAreaOpen = false;     // the scene has played and the transcript is closed
  bool canTakeTurn = false;      // the session can take a turn
  bool controlsEnabled = false;  // ... and none is in flight
  bool freeTextAllowed = false;  // no choices offered, or free text allowed besides them
  bool continueShown = false;
  bool retryShown = false;
  bool lifecycleShown = false;
  bool sessionPaused = false;  // the lifecycle row offers resume
  bool operator==(const PlayerTurnRules&) const = default;
};
PlayerTurnRules playerTurnRules(const feature::session::SessionUiState& state);

const std::string& choiceKey(const core::model::ChoiceDto& choice);
const std::string& choiceCaption(const core::model::ChoiceDto& choice);
// The caption, marked "✓ " when the choice is the selected one.
std::string choiceButtonText(const core::model::ChoiceDto& choice, const std::optional<std::string>& selectedChoiceId);
// The filled share of the progress bar, 0..1; none hides the bar.
std::optional<float> progressFraction(std::optional<double> percent);
// Empty or only white space.
bool isBlankInput(std::string_view text);

void IosPlayerHeader(const UiPlayerRoute& route, const feature::session::SessionUiState& state,
                     std::function<void()> onClose, std::function<void()> onReportBug, Loc loc = Loc::current());
void IosPlayerChoices(const feature::session::SessionUiState& state,
                      std::function<void(const core::model::ChoiceDto&)> onChoose, Loc loc = Loc::current());
void IosPlayerActions(const feature::session::SessionUiState& state, std::function<void()> onContinue,
                      std::function<void()> onRetryPending, std::function<void()> onResume,
                      std::function<void()> onPause, std::function<void()> onEnd, Loc loc = Loc::current());
void IosPlayerComposer(const feature::session::SessionUiState& state, const std::string& input,
                       std::function<void(const std::string&)> onInputChange, std::function<void()> onSend,
                       Loc loc = Loc::current());

}  // namespace talvora::shared::ios
