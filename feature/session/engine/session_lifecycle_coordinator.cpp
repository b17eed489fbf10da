#include "feature/session/engine/session_lifecycle_coordinator.hpp"

#include <exception>
#include <utility>

#include "platform/async/cancellation.hpp"

// g++ 12 pairs Asio's aligned coroutine frame allocation with its sized operator delete
// and warns falsely for these coroutines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace talvora::feature::session {
namespace {

StateFunction markOffline(bool offline) {
  return [offline](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.offline = offline;
    return next;
  };
}

}  // namespace

SessionLifecycleCoordinator::SessionLifecycleCoordinator(SessionLoader& loader, CurrentState currentState,
                                                         UpdateState updateState)
    : loader_(loader), currentState_(std::move(currentState)), updateState_(std::move(updateState)) {}

platform::async::Task<void> SessionLifecycleCoordinator::load() {
  ForegroundReconcileResult result;
  {
    // Released on every exit, a cancellation included.
    platform::async::AsyncMutex::Guard guard = co_await mutex_.lock();
    result = co_await loader_.load(online_, false);
  }
  if (result != ForegroundReconcileResult::FAILED) needsReconcile_ = false;
}

platform::async::Task<ForegroundReconcileResult> SessionLifecycleCoordinator::reconcileForeground() {
  if (!online_) {
    needsReconcile_ = true;
    updateState_(markOffline(true));
    co_return ForegroundReconcileResult::SKIPPED;
  }
  ForegroundReconcileResult result = ForegroundReconcileResult::SKIPPED;
  {
    platform::async::AsyncMutex::Guard guard = co_await mutex_.lock();
    // Read after locking: a reconcile that waited behind a load sees its outcome.
    const SessionUiState state = currentState_();
    if (!state.lifecycle.loading && !state.interaction.turnInFlight) result = co_await loader_.load(online_, true);
  }
  needsReconcile_ = result == ForegroundReconcileResult::FAILED || result == ForegroundReconcileResult::SKIPPED;
  co_return result;
}

platform::async::Task<void> SessionLifecycleCoordinator::updateConnectivity(bool available) {
  const bool wasOnline = online_;
  online_ = available;
  const SessionUiState state = currentState_();
  if (!available) {
    updateState_(markOffline(true));
    co_return;
  }
  if (wasOnline) {
    // The cached transcript stays marked offline until a load replaces it.
    if (!loader_.cachedTranscriptShown()) updateState_(markOffline(false));
    co_return;
  }
  if (needsReconcile_ && !state.lifecycle.loading) {
    co_await reconcileForeground();
  } else if (loader_.cachedTranscriptShown()) {
    if (!state.lifecycle.loading) co_await load();
  } else {
    updateState_(markOffline(false));
  }
}

platform::async::Task<void> SessionLifecycleCoordinator::transition(std::string status, StatusAction action) {
  const SessionUiState state = currentState_();
  if (state.interaction.turnInFlight || state.interaction.pendingRetry || state.lifecycle.offline) co_return;
  std::exception_ptr failure;
  bool accepted = false;
  try {
    auto call = action();
    accepted = co_await std::move(call);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!platform::async::isOrdinaryFailure(failure)) std::rethrow_exception(failure);
    const AppError error = AppError::Network{failure};
    updateState_([&error](const SessionUiState& s) {
      SessionUiState next = s;
      next.lifecycle.error = error;
      return next;
    });
    co_return;
  }
  if (!accepted) co_return;
  updateState_([&status](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.sessionStatus = status;
    return next;
  });
}

}  // namespace talvora::feature::session
