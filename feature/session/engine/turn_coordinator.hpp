#pragma once
// Runs every turn of one open session: decides whether it may be sent now, echoes the
// player's input into the transcript, marks the turn in flight, sends it through the
// transport while the answer streams into the preview, then applies the answer, parks
// the turn for a later retry, or rolls the echo back and shows the error. It keeps no
// state of its own: the turn's phase lives in the session state.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/app_error.hpp"
#include "core/model/turn_choices.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "feature/session/engine/session_lifecycle_coordinator.hpp"
#include "feature/session/engine/session_loader.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_supplement_loader.hpp"
#include "feature/session/engine/session_transitions.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

// The inputs of one turn, each optional.
struct TurnInput {
  std::optional<std::string> content;     // typed text, sent as "content"
  std::optional<std::string> choiceId;    // sent as "choice_id"
  std::optional<std::string> choiceText;  // only for the echo
  std::optional<core::model::TurnActionDto> action;
  std::optional<std::string> selectedChoiceId;  // marked while the turn is in flight
};

class TurnCoordinator {
 public:
  template <class T>
  using Task = platform::async::Task<T>;

  static constexpr std::string_view kPassiveContinueEvent = "story_passive_continue_requested";

  // state, reducer and checkpoint (which apply answers), loader (which knows the messages
  // shown), lifecycle (which reloads) and supplements must outlive the coordinator.
  TurnCoordinator(std::string sessionId, std::shared_ptr<SessionTransport> transport, SessionStateHolder& state,
                  const TurnResultReducer& reducer, StoryPlaybackCheckpointCoordinator& checkpoint,
                  const SessionLoader& loader, SessionLifecycleCoordinator& lifecycle,
                  SessionSupplementLoader& supplements);
  TurnCoordinator(const TurnCoordinator&) = delete;
  TurnCoordinator& operator=(const TurnCoordinator&) = delete;

  // Each is true only when a turn was answered and its answer applied; refusals,
  // failures and parked turns show in the state.
  Task<bool> send(std::string text);
  Task<bool> choose(core::model::ChoiceDto choice);
  Task<bool> continueWatching(bool autoplay);
  Task<bool> retryPending();
  Task<bool> submit(TurnInput input);

  // Failures that the outbox keeps for a later retry; none without durable recovery.
  bool isParkable(const AppError& error) const;

  // Records that the player asked the story to continue, automatically or not; best effort.
  Task<void> trackPassiveContinue(bool autoplay);

 private:
  // An answer whose message is shown already answers nothing of this turn: it is parked.
  Task<bool> handleSuccess(const core::model::TurnResultDto& result, const StartedTurn& turn);
  Task<bool> handleFailure(const AppError& error, const StartedTurn& turn);
  // A failure the transport did not turn into a result, such as a turn the device could
  // not store: parked when its own row (by request id) is still parked, otherwise rolled
  // back; the error is shown.
  Task<bool> handleUnsentTurn(std::exception_ptr failure, const StartedTurn& turn,
                              std::optional<std::string> storedRequestId);
  void handleCancellation(std::exception_ptr cancellation, const StartedTurn& turn);

  const std::string sessionId_;
  const std::shared_ptr<SessionTransport> transport_;
  SessionStateHolder& state_;
  const TurnResultReducer& reducer_;
  StoryPlaybackCheckpointCoordinator& checkpoint_;
  const SessionLoader& loader_;
  SessionLifecycleCoordinator& lifecycle_;
  SessionSupplementLoader& supplements_;
};

}  // namespace talvora::feature::session
