#include "feature/session/engine/turn_coordinator.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "feature/session/engine/blank_text.hpp"
#include "feature/session/engine/streamed_turn_preview.hpp"
#include "feature/session/engine/turn_echo.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/text/whitespace.hpp"

// g++ 12 pairs Asio's aligned coroutine frame allocation with its sized operator delete
// and warns falsely for these coroutines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace talvora::feature::session {
namespace {

using platform::async::Task;

// Answers that mean the session moved on under the turn: the session is loaded again.
constexpr std::array<std::string_view, 4> kStaleCodes = {"CHOICE_NOT_FOUND", "SESSION_TURN_STALE", "SESSION_PAUSED",
                                                         "SESSION_ENDED"};

bool isStale(const AppError& error) {
  const auto* api = error.api();
  return api && std::find(kStaleCodes.begin(), kStaleCodes.end(), api->code) != kStaleCodes.end();
}

// A turn that waits in the outbox (inFlight) or has ended, with its error shown.
StateFunction showTurn(AppError error, bool inFlight) {
  return [error = std::move(error), inFlight](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.error = error;
    next.interaction.turnInFlight = inFlight;
    next.interaction.pendingRetry = inFlight;
    next.transcript.provisionalSceneBlocks = {};
    return next;
  };
}

SharedList<TranscriptEntry> withoutKey(const SharedList<TranscriptEntry>& entries, const std::string& key) {
  return entries.without([&key](const TranscriptEntry& e) { return e.key() == key; });
}

}  // namespace

TurnCoordinator::TurnCoordinator(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                                 CurrentState currentState, UpdateState updateState, NextKey nextKey,
                                 ApplyTurn applyTurn, AlreadyShown alreadyShown, Reload reload,
                                 SessionSupplementLoader& supplements, TrackPassiveContinue trackPassiveContinue)
    : sessionId_(std::move(sessionId)),
      transport_(std::move(transport)),
      currentState_(std::move(currentState)),
      updateState_(std::move(updateState)),
      nextKey_(std::move(nextKey)),
      applyTurn_(std::move(applyTurn)),
      alreadyShown_(std::move(alreadyShown)),
      reload_(std::move(reload)),
      supplements_(supplements),
      trackPassiveContinue_(std::move(trackPassiveContinue)) {}

Task<bool> TurnCoordinator::send(std::string text) {
  const std::string_view trimmed = platform::text::trim(text, kEngineBlank);
  TurnInput input;
  if (!trimmed.empty()) input.content = std::string(trimmed);
  auto call = submit(std::move(input));
  co_return co_await std::move(call);
}

Task<bool> TurnCoordinator::choose(core::model::ChoiceDto choice) {
  std::string id = sentChoiceId(choice);
  TurnInput input;
  input.choiceId = id;
  input.choiceText = choiceEchoText(choice);
  input.selectedChoiceId = std::move(id);
  auto call = submit(std::move(input));
  co_return co_await std::move(call);
}

Task<bool> TurnCoordinator::continueWatching(bool autoplay) {
  const SessionUiState state = currentState_();
  // A turn in flight is submit's to refuse, after the event is recorded.
  if (!state.canSubmitDisclosedTurn() || !state.interaction.canContinue || state.interaction.decisionRequired) {
    co_return false;
  }
  auto track = trackPassiveContinue_(autoplay);
  co_await std::move(track);
  TurnInput input;
  input.action = core::model::TurnActionDto{.verb = "observe",
                                            .toLocationId = std::nullopt,
                                            .source = autoplay ? std::optional<std::string>("autoplay") : std::nullopt};
  auto call = submit(std::move(input));
  co_return co_await std::move(call);
}

Task<bool> TurnCoordinator::submit(TurnInput input) {
  if (!input.content && !input.choiceId && !input.action) co_return false;
  // The check and the start of the turn follow each other without a suspension.
  const SessionUiState state = currentState_();
  if (state.interaction.turnInFlight || !state.canSubmitDisclosedTurn()) co_return false;

  Turn turn;
  turn.previousChoices = state.interaction.choices;
  turn.echoKey = nextKey_();  // taken by every turn that passes, echo or not
  const std::optional<TranscriptEntry> echo = turnEcho(turn.echoKey, input.content, input.choiceText, input.action);
  turn.hasEcho = echo.has_value();

  updateState_([&](const SessionUiState& s) {
    SessionUiState next = s;
    InteractionState& i = next.interaction;
    i.choices = input.selectedChoiceId ? turn.previousChoices : SharedList<ChoiceDto>{};
    i.selectedChoiceId = input.selectedChoiceId;
    i.turnInFlight = true;
    if (echo) next.transcript.entries = s.transcript.entries.appended(*echo);
    next.transcript.provisionalSceneBlocks = {};
    return next;
  });

  const UpdateState& updateState = updateState_;
  const TurnStreamListener preview = [&updateState](const TurnStreamUpdate& update) {
    applyStreamUpdate(update, updateState);
  };
  std::optional<TurnResult> result;
  std::exception_ptr thrown;
  try {
    auto call = transport_->submitStreaming(sessionId_, input.content, input.choiceId, input.action, preview);
    result = co_await std::move(call);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown && platform::async::isCancellation(thrown)) {
    handleCancellation(thrown, turn);
    std::rethrow_exception(thrown);
  }
  if (thrown) {
    // Fatal errors of the runtime pass untouched.
    if (!platform::async::isOrdinaryFailure(thrown)) std::rethrow_exception(thrown);
    auto handled = handleUnsentTurn(thrown, turn);
    co_return co_await std::move(handled);
  }
  if (const auto* success = std::get_if<TurnResult::Success>(&*result)) {
    auto handled = handleSuccess(success->value, turn);
    co_return co_await std::move(handled);
  }
  const AppError error = std::get<TurnResult::Failure>(*result).error;
  auto handled = handleFailure(error, turn);
  co_return co_await std::move(handled);
}

Task<bool> TurnCoordinator::handleSuccess(const core::model::TurnResultDto& result, const Turn& turn) {
  if (!applyTurn_(result)) {
    rollbackEcho(turn);
    co_return false;
  }
  co_await supplements_.refreshAfterTurn();
  co_return true;
}

bool TurnCoordinator::isParkable(const AppError& error) const {
  if (!transport_->supportsDurableTurnRecovery()) return false;
  if (error.network()) return true;
  const auto* api = error.api();
  if (!api) return false;
  if (api->httpStatus == 429) return true;
  if (api->httpStatus == 409) return api->retry == true;
  return api->httpStatus >= 500 && api->httpStatus <= 599;
}

Task<bool> TurnCoordinator::handleFailure(const AppError& error, const Turn& turn) {
  const bool stale = isStale(error);
  if (isParkable(error)) {
    // Its outbox row still waits: neither rolled back nor reloaded, whatever its code.
    updateState_(showTurn(error, true));
    co_return false;
  }
  updateState_([&](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.error = error;
    next.interaction.choices = stale ? SharedList<ChoiceDto>{} : turn.previousChoices;
    next.interaction.selectedChoiceId.reset();
    next.interaction.turnInFlight = false;
    if (turn.hasEcho) next.transcript.entries = withoutKey(s.transcript.entries, turn.echoKey);
    next.transcript.provisionalSceneBlocks = {};
    return next;
  });
  if (!stale) co_return false;
  auto reload = reload_();
  co_await std::move(reload);
  // The reload replaced the lifecycle; its own failure stays as it left it.
  if (!currentState_().lifecycle.loadFailed) {
    updateState_([&error](const SessionUiState& s) {
      SessionUiState next = s;
      next.lifecycle.error = error;
      return next;
    });
  }
  co_return false;
}

Task<bool> TurnCoordinator::handleUnsentTurn(std::exception_ptr failure, const Turn& turn) {
  const AppError error = AppError::Unknown{failure};
  auto read = transport_->parkedTurns(sessionId_);
  platform::async::Outcome<std::vector<core::model::TurnRequestDto>> parked =
      co_await platform::async::capture(std::move(read));
  if (parked.succeeded() && !parked.value().empty()) {
    // Its row was stored before the failure: it waits for the player's retry.
    updateState_(showTurn(error, true));
    co_return false;
  }
  rollbackEcho(turn);
  updateState_([&error](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.error = error;
    return next;
  });
  co_return false;
}

void TurnCoordinator::handleCancellation(std::exception_ptr cancellation, const Turn& turn) {
  if (!transport_->supportsDurableTurnRecovery()) {
    rollbackEcho(turn);
    return;
  }
  // The turn stays in the outbox, shown as parked until the player retries.
  updateState_(showTurn(AppError::Network{std::move(cancellation)}, true));
}

void TurnCoordinator::rollbackEcho(const Turn& turn) {
  updateState_([&turn](const SessionUiState& s) {
    SessionUiState next = s;
    next.interaction.choices = turn.previousChoices;
    next.interaction.selectedChoiceId.reset();
    next.interaction.turnInFlight = false;
    next.interaction.pendingRetry = false;
    if (turn.hasEcho) next.transcript.entries = withoutKey(s.transcript.entries, turn.echoKey);
    next.transcript.provisionalSceneBlocks = {};
    return next;
  });
}

Task<bool> TurnCoordinator::retryPending() {
  const SessionUiState state = currentState_();
  if (!state.interaction.pendingRetry || !state.canSubmitDisclosedTurn()) co_return false;
  updateState_([](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.error.reset();
    next.interaction.turnInFlight = true;
    next.interaction.pendingRetry = false;
    next.transcript.provisionalSceneBlocks = {};
    return next;
  });

  auto replay = transport_->replayPending(sessionId_);
  platform::async::Outcome<std::vector<TurnResult>> outcome = co_await platform::async::capture(std::move(replay));
  const std::vector<TurnResult> none;
  const std::vector<TurnResult>& results = outcome.succeeded() ? outcome.value() : none;

  bool applied = false;
  bool anyApplyCall = false;
  std::optional<AppError> firstError;
  for (const TurnResult& r : results) {
    if (const auto* success = std::get_if<TurnResult::Success>(&r)) {
      // The answer of a turn the server had already answered, shown since: once is enough.
      if (alreadyShown_(success->value)) continue;
      anyApplyCall = true;
      if (applyTurn_(success->value)) applied = true;
    } else if (!firstError) {
      firstError = std::get<TurnResult::Failure>(r).error;
    }
  }
  if (firstError) {
    updateState_(showTurn(*firstError, isParkable(*firstError)));
    co_return false;
  }
  if (!anyApplyCall) {
    // Nothing waited, or nothing new came back: no answer ends the turn, so this does.
    updateState_([](const SessionUiState& s) {
      SessionUiState next = s;
      next.interaction.selectedChoiceId.reset();
      next.interaction.turnInFlight = false;
      next.transcript.provisionalSceneBlocks = {};
      return next;
    });
    co_return false;
  }
  co_return applied;
}

}  // namespace talvora::feature::session
