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

#include "core/common/app_error.hpp"
#include "core/model/turn_choices.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_supplement_loader.hpp"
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
  using CurrentState = std::function<SessionUiState()>;
  using NextKey = std::function<std::string()>;
  using ApplyTurn = std::function<bool(const core::model::TurnResultDto&)>;
  // Whether the result's message is in the transcript already.
  using AlreadyShown = std::function<bool(const core::model::TurnResultDto&)>;
  using Reload = std::function<Task<void>()>;
  using TrackPassiveContinue = std::function<Task<void>(bool autoplay)>;

  // supplements must outlive the coordinator.
  TurnCoordinator(std::string sessionId, std::shared_ptr<SessionTransport> transport, CurrentState currentState,
                  UpdateState updateState, NextKey nextKey, ApplyTurn applyTurn, AlreadyShown alreadyShown,
                  Reload reload, SessionSupplementLoader& supplements, TrackPassiveContinue trackPassiveContinue);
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

 private:
  // What submit remembers for the whole turn.
  struct Turn {
    SharedList<ChoiceDto> previousChoices;
    std::string echoKey;
    bool hasEcho = false;
  };

  Task<bool> handleSuccess(const core::model::TurnResultDto& result, const Turn& turn);
  Task<bool> handleFailure(const AppError& error, const Turn& turn);
  // A failure the transport did not turn into a result, such as a turn the device could
  // not store: parked when its row was stored, otherwise rolled back; the error is shown.
  Task<bool> handleUnsentTurn(std::exception_ptr failure, const Turn& turn);
  void handleCancellation(std::exception_ptr cancellation, const Turn& turn);
  void rollbackEcho(const Turn& turn);

  const std::string sessionId_;
  const std::shared_ptr<SessionTransport> transport_;
  const CurrentState currentState_;
  const UpdateState updateState_;
  const NextKey nextKey_;
  const ApplyTurn applyTurn_;
  const AlreadyShown alreadyShown_;
  const Reload reload_;
  SessionSupplementLoader& supplements_;
  const TrackPassiveContinue trackPassiveContinue_;
};

}  // namespace talvora::feature::session
