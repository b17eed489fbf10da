#pragma once
// The secondary data around an open session: recap, progress, the offline catch-up, the
// world clock and travel options, plus the sidebar and rules panel on request. Each is
// best-effort: a failed fetch leaves the state as it was (a failed recap clears the old
// one) and never reaches the player; only cancellation passes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/model/offline_events.hpp"
#include "core/model/rules_panel.hpp"
#include "core/model/sidebar_state.hpp"
#include "core/model/world_clock.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "platform/async/task.hpp"
#include "platform/async/task_scope.hpp"

namespace talvora::feature::session {

class SessionSupplementLoader {
 public:
  template <class T>
  using Task = platform::async::Task<T>;

  // At most this many catch-up pages are read per drain.
  static constexpr std::int32_t kMaxCatchupRequests = 10;

  // state must outlive the loader.
  SessionSupplementLoader(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                          SessionStateHolder& state);
  SessionSupplementLoader(const SessionSupplementLoader&) = delete;
  SessionSupplementLoader& operator=(const SessionSupplementLoader&) = delete;

  // Fetches recap (only with a transcript), progress, catch-up then clock, and travel as
  // child tasks of the caller, and returns when all have ended. Cancelling the caller
  // cancels them all.
  Task<void> loadAfterOpen(bool hasTranscript);
  // The world clock, then the travel options, one after the other.
  Task<void> refreshAfterTurn();
  Task<std::optional<core::model::SidebarStateDto>> loadSidebar();
  Task<std::optional<core::model::RulesPanelDto>> loadRulesPanel();

  // The catch-up pages gathered into one: events joined, hours summed, the last page's
  // counters. Nothing when the first read fails or no page has events.
  Task<std::optional<core::model::OfflineEventsDto>> drainOfflineCatchup();

 private:
  // Starts the block as a child of the scope; its ordinary failures end it quietly.
  void supplement(platform::async::TaskScope& scope, Task<void> block);

  Task<void> loadRecap();
  Task<void> loadProgress();
  Task<void> loadCatchupAndClock();
  Task<std::optional<core::model::WorldClockDto>> fetchWorldClock();
  Task<void> refreshWorldClock();
  Task<void> refreshTravel();

  const std::string sessionId_;
  const std::shared_ptr<SessionTransport> transport_;
  SessionStateHolder& state_;
};

}  // namespace talvora::feature::session
