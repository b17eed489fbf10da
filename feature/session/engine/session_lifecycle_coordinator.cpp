/*
 * Orders loads and foreground reconciles behind one mutex and keeps the connectivity and the owed
 * reload in the engine's record. Losing the connection just marks the state offline. Regaining it
 * settles an owed reconcile, or else replaces a cached transcript by a load, or else clears the
 * mark. Status changes do not take the mutex; they look at the state once before calling out.
 */
#include "feature/session/engine/session_lifecycle_coordinator.hpp"

#include <exception>
#include <utility>

#include "feature/session/engine/session_transitions.hpp"
#include "platform/async/capture.hpp"

namespace talvora::feature::session {

SessionLifecycleCoordinator::SessionLifecycleCoordinator(SessionLoader& loader, SessionStateHolder& state)
    : loader_(loader), state_(state) {}

platform::async::Task<void> SessionLifecycleCoordinator::load() {
  ForegroundReconcileResult result;
  {
    // Released on every exit, a cancellation included.
    platform::async::AsyncMutex::Guard guard = co_await mutex_.lock();
    result = co_await loader_.load(online(), false);
  }
  // A failed load leaves the debt as it was, neither raising nor settling it.
  if (result != ForegroundReconcileResult::FAILED) state_.applyToRecord(reconcileOwed, false);
}

platform::async::Task<ForegroundReconcileResult> SessionLifecycleCoordinator::reconcileForeground() {
  if (!online()) {
    state_.applyToRecord(reconcileOwed, true);
    state_.apply(offlineMarked, true);
    co_return ForegroundReconcileResult::SKIPPED;
  }
  ForegroundReconcileResult result = ForegroundReconcileResult::SKIPPED;
  {
    platform::async::AsyncMutex::Guard guard = co_await mutex_.lock();
    // Read after locking: a reconcile that waited behind a load sees its outcome.
    const SessionUiState state = state_.current();
    // Connectivity is asked again, as it may have changed while this call waited for the lock.
    if (!state.lifecycle.loading && !state.interaction.turnInFlight) result = co_await loader_.load(online(), true);
  }
  // UPDATED and UNCHANGED settle the debt. A reconcile skipped because a turn was in flight leaves
  // it standing, for updateConnectivity to pick up.
  state_.applyToRecord(reconcileOwed,
                       result == ForegroundReconcileResult::FAILED || result == ForegroundReconcileResult::SKIPPED);
  co_return result;
}

platform::async::Task<void> SessionLifecycleCoordinator::updateConnectivity(bool available) {
  // Taken before the record changes, to tell a regained connection from a repeated report.
  const bool wasOnline = online();
  state_.applyToRecord(connectivitySet, available);
  const SessionUiState state = state_.current();
  if (!available) {
    state_.apply(offlineMarked, true);
    co_return;
  }
  if (wasOnline) {
    // The cached transcript stays marked offline until a load replaces it.
    if (!loader_.cachedTranscriptShown()) state_.apply(offlineMarked, false);
    co_return;
  }
  if (needsReconcile() && !state.lifecycle.loading) {
    co_await reconcileForeground();
  } else if (loader_.cachedTranscriptShown()) {
    if (!state.lifecycle.loading) co_await load();
  } else {
    state_.apply(offlineMarked, false);
  }
}

platform::async::Task<void> SessionLifecycleCoordinator::transition(std::string status, StatusAction action) {
  const SessionUiState state = state_.current();
  if (state.interaction.turnInFlight || state.interaction.pendingRetry || state.lifecycle.offline) co_return;
  auto call = action();
  platform::async::Outcome<bool> accepted = co_await platform::async::capture(std::move(call));
  if (!accepted.succeeded()) {
    const AppError error = AppError::Network{accepted.failure()};
    state_.apply(errorShown, error);
    co_return;
  }
  // An answer of false changes nothing and shows no error.
  if (accepted.value()) state_.apply(statusChanged, status);
}

}  // namespace talvora::feature::session
