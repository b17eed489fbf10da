#pragma once
// Decides when an open session loads again and carries out its status changes. Loads and
// foreground reconciles run one at a time under the coordinator's own mutex; it owns the
// session's belief about connectivity and remembers when a reload is owed.

#include <functional>
#include <string>

#include "feature/session/engine/session_loader.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "platform/async/async_mutex.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

class SessionLifecycleCoordinator {
 public:
  template <class T>
  using Task = platform::async::Task<T>;
  // Whether the server accepted the status change; a refusal is thrown.
  using StatusAction = std::function<Task<bool>()>;

  // loader and state must outlive the coordinator.
  SessionLifecycleCoordinator(SessionLoader& loader, SessionStateHolder& state);
  SessionLifecycleCoordinator(const SessionLifecycleCoordinator&) = delete;
  SessionLifecycleCoordinator& operator=(const SessionLifecycleCoordinator&) = delete;

  Task<void> load();
  // SKIPPED without a request while offline, loading or with a turn in flight.
  Task<ForegroundReconcileResult> reconcileForeground();
  Task<void> updateConnectivity(bool available);
  // Refused while a turn is in flight or parked and while offline; a failed action shows
  // as a network error.
  Task<void> transition(std::string status, StatusAction action);

  // Both kept in the engine's record.
  bool online() const { return state_.record().online; }
  bool needsReconcile() const { return state_.record().needsReconcile; }

 private:
  SessionLoader& loader_;
  SessionStateHolder& state_;
  platform::async::AsyncMutex mutex_;
};

}  // namespace talvora::feature::session
