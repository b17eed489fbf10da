#include "feature/session/engine/turn_coordinator.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/network/api_exception.hpp"
#include "core/session/outbox_failure.hpp"
#include "feature/session/engine/answer_application.hpp"
#include "feature/session/engine/blank_text.hpp"
#include "feature/session/engine/streamed_turn_preview.hpp"
#include "feature/session/engine/turn_echo.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/text/whitespace.hpp"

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

// The backend's own error when the failure carries one, else the generic one.
AppError errorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const core::network::ApiException& e) {
    return AppError(e.toAppError());
  } catch (...) {
    return AppError(AppError::Unknown{failure});
  }
}

}  // namespace

TurnCoordinator::TurnCoordinator(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                                 SessionStateHolder& state, const TurnResultReducer& reducer,
                                 StoryPlaybackCheckpointCoordinator& checkpoint, const SessionLoader& loader,
                                 SessionLifecycleCoordinator& lifecycle, SessionSupplementLoader& supplements)
    : sessionId_(std::move(sessionId)),
      transport_(std::move(transport)),
      state_(state),
      reducer_(reducer),
      checkpoint_(checkpoint),
      loader_(loader),
      lifecycle_(lifecycle),
      supplements_(supplements) {}

Task<void> TurnCoordinator::trackPassiveContinue(bool autoplay) {
  std::string detail = autoplay ? "autoplay=true" : "autoplay=false";
  auto call = transport_->trackStoryEvent(sessionId_, std::string(kPassiveContinueEvent), std::move(detail));
  co_await platform::async::ignoreFailure(std::move(call));
}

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
  const SessionUiState state = state_.current();
  // A turn in flight is submit's to refuse, after the event is recorded.
  if (!state.canSubmitDisclosedTurn() || !state.interaction.canContinue || state.interaction.decisionRequired) {
    co_return false;
  }
  auto track = trackPassiveContinue(autoplay);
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
  const SessionUiState state = state_.current();
  if (state.interaction.turnInFlight || !state.canSubmitDisclosedTurn()) co_return false;

  StartedTurn turn;
  turn.previousChoices = state.interaction.choices;
  const std::string key = state_.nextKey();  // taken by every turn that passes, echo or not
  const std::optional<TranscriptEntry> echo = turnEcho(key, input.content, input.choiceText, input.action);
  if (echo) turn.echoKey = key;
  state_.apply(turnStarted, turn, echo, input.selectedChoiceId);

  const UpdateState updateState = [this](const StateFunction& f) { state_.update(f); };
  std::optional<std::string> storedRequestId;  // of the turn's row, once it is stored
  const TurnStreamListener preview = [&updateState, &storedRequestId](const TurnStreamUpdate& update) {
    if (const auto* attempt = std::get_if<TurnStreamUpdate::AttemptStarted>(&update); attempt) {
      if (!attempt->requestId.empty()) storedRequestId = attempt->requestId;
    }
    applyStreamUpdate(update, updateState);
  };
  const EarlierAnswerCheck shownAlready = [this](const core::model::TurnResultDto& result) {
    return loader_.showsMessageOf(result);
  };
  std::optional<platform::async::Outcome<TurnResult>> sent;
  try {
    auto call =
        transport_->submitStreaming(sessionId_, input.content, input.choiceId, input.action, preview, shownAlready);
    sent = co_await platform::async::capture(std::move(call));
  } catch (...) {
    // Fatal errors of the runtime pass untouched; a cancelled turn is shown first.
    if (platform::async::isCancellation(std::current_exception())) handleCancellation(std::current_exception(), turn);
    throw;
  }
  if (!sent->succeeded()) {
    auto handled = handleUnsentTurn(sent->failure(), turn, storedRequestId);
    co_return co_await std::move(handled);
  }
  const TurnResult& result = sent->value();
  if (const auto* success = std::get_if<TurnResult::Success>(&result)) {
    auto handled = handleSuccess(success->value, turn);
    co_return co_await std::move(handled);
  }
  const AppError error = std::get<TurnResult::Failure>(result).error;
  auto handled = handleFailure(error, turn);
  co_return co_await std::move(handled);
}

Task<bool> TurnCoordinator::handleSuccess(const core::model::TurnResultDto& result, const StartedTurn& turn) {
  if (loader_.showsMessageOf(result)) {
    // An earlier turn's answer: shown once already, and no answer to this turn.
    const AppError earlier = AppError::Network{std::make_exception_ptr(core::session::EarlierAnswerException())};
    auto handled = handleFailure(earlier, turn);
    co_return co_await std::move(handled);
  }
  if (!applyAnswer(state_, reducer_, checkpoint_, result)) {
    state_.apply(turnRolledBack, turn);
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

Task<bool> TurnCoordinator::handleFailure(const AppError& error, const StartedTurn& turn) {
  const bool stale = isStale(error);
  if (isParkable(error)) {
    // Its outbox row still waits: neither rolled back nor reloaded, whatever its code.
    state_.apply(turnHeld, error, true);
    co_return false;
  }
  state_.apply(turnRefused, turn, error, stale);
  if (!stale) co_return false;
  co_await lifecycle_.load();
  // The reload replaced the lifecycle; its own failure stays as it left it.
  if (!state_.current().lifecycle.loadFailed) state_.apply(errorShown, error);
  co_return false;
}

Task<bool> TurnCoordinator::handleUnsentTurn(std::exception_ptr failure, const StartedTurn& turn,
                                             std::optional<std::string> storedRequestId) {
  const AppError error = AppError::Unknown{failure};
  if (storedRequestId) {
    // Only this turn's own row keeps it: another parked turn of the session is no home
    // for its words.
    auto read = transport_->parkedTurns(sessionId_);
    platform::async::Outcome<std::vector<core::model::TurnRequestDto>> parked =
        co_await platform::async::capture(std::move(read));
    // Unreadable, the row is taken as kept: nothing deletes it before a failure.
    const bool kept = !parked.succeeded() || std::any_of(parked.value().begin(), parked.value().end(),
                                                         [&](const core::model::TurnRequestDto& r) {
                                                           return r.requestId == *storedRequestId;
                                                         });
    if (kept) {
      state_.apply(turnHeld, error, true);
      co_return false;
    }
  }
  state_.apply(turnRolledBack, turn);
  state_.apply(errorShown, error);
  co_return false;
}

void TurnCoordinator::handleCancellation(std::exception_ptr cancellation, const StartedTurn& turn) {
  if (!transport_->supportsDurableTurnRecovery()) {
    state_.apply(turnRolledBack, turn);
    return;
  }
  // The turn stays in the outbox, shown as parked until the player retries.
  state_.apply(turnHeld, AppError(AppError::Network{std::move(cancellation)}), true);
}

Task<bool> TurnCoordinator::retryPending() {
  const SessionUiState state = state_.current();
  if (!state.interaction.pendingRetry || !state.canSubmitDisclosedTurn()) co_return false;
  state_.apply(retryStarted);

  auto replay = transport_->replayPending(sessionId_);
  platform::async::Outcome<std::vector<TurnResult>> outcome = co_await platform::async::capture(std::move(replay));
  if (!outcome.succeeded()) {
    // The rows could not be read or updated, so they wait as they were: still parked,
    // with the failure shown and Retry offered.
    state_.apply(turnHeld, errorOf(outcome.failure()), true);
    co_return false;
  }
  const std::vector<TurnResult>& results = outcome.value();

  bool applied = false;
  bool anyApplyCall = false;
  std::optional<AppError> firstError;
  for (const TurnResult& r : results) {
    if (const auto* success = std::get_if<TurnResult::Success>(&r)) {
      // The answer of a turn the server had already answered, shown since: once is enough.
      if (loader_.showsMessageOf(success->value)) continue;
      anyApplyCall = true;
      if (applyAnswer(state_, reducer_, checkpoint_, success->value)) applied = true;
    } else if (!firstError) {
      firstError = std::get<TurnResult::Failure>(r).error;
    }
  }
  if (firstError) {
    state_.apply(turnHeld, *firstError, isParkable(*firstError));
    co_return false;
  }
  if (!anyApplyCall) {
    // Nothing waited, or nothing new came back.
    state_.apply(retryEnded);
    co_return false;
  }
  co_return applied;
}

}  // namespace talvora::feature::session
