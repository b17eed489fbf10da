/*
 * Fetches each secondary part of a session through the transport and writes it to the holder with
 * one named transition. Every fetch goes through orNothing, so a failed request arrives as an
 * empty optional and, the recap aside, the write after it is skipped. After opening, the loads run
 * side by side and may finish in any order, which is harmless because each writes different
 * fields. The sidebar, the rules panel and the drained catch-up are returned to the caller without
 * touching the state.
 */
#include "feature/session/engine/session_supplement_loader.hpp"

#include <exception>
#include <utility>

#include "feature/session/engine/best_effort.hpp"
#include "feature/session/engine/blank_text.hpp"
#include "feature/session/engine/session_transitions.hpp"
#include "platform/async/capture.hpp"

namespace talvora::feature::session {
namespace {

using core::model::OfflineEventsDto;
using core::model::WorldClockDto;
using platform::async::Task;

}  // namespace

SessionSupplementLoader::SessionSupplementLoader(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                                                 SessionStateHolder& state)
    : sessionId_(std::move(sessionId)), transport_(std::move(transport)), state_(state) {}

void SessionSupplementLoader::supplement(platform::async::TaskScope& scope, Task<void> block) {
  scope.launch(platform::async::ignoreFailure(std::move(block)));
}

Task<void> SessionSupplementLoader::loadAfterOpen(bool hasTranscript) {
  // Not supervising: a failing child would cancel its siblings, which ignoreFailure prevents.
  auto scope = co_await platform::async::TaskScope::current();
  // Without a transcript loadRecap does not run at all, so its clearing write does not happen
  // either.
  if (hasTranscript) supplement(*scope, loadRecap());
  supplement(*scope, loadProgress());
  supplement(*scope, loadCatchupAndClock());
  supplement(*scope, refreshTravel());
  co_await scope->join();
}

// A failed clock fetch ends as an empty optional, so the travel options are still fetched after
// it.
Task<void> SessionSupplementLoader::refreshAfterTurn() {
  co_await refreshWorldClock();
  co_await refreshTravel();
}

Task<std::optional<core::model::SidebarStateDto>> SessionSupplementLoader::loadSidebar() {
  auto call = transport_->sidebarState(sessionId_);
  co_return co_await orNothing(std::move(call));
}

Task<std::optional<core::model::RulesPanelDto>> SessionSupplementLoader::loadRulesPanel() {
  auto call = transport_->rulesPanel(sessionId_);
  co_return co_await orNothing(std::move(call));
}

Task<void> SessionSupplementLoader::loadRecap() {
  auto call = transport_->recap(sessionId_);
  const std::optional<core::model::RecapDto> record = co_await orNothing(std::move(call));
  std::optional<std::string> text;
  if (record) {
    // The first non-empty of content, short, full_content; a blank choice is no text.
    const std::string& chosen = record->recap.text();
    if (!isBlankText(chosen)) text = chosen;
  }
  state_.apply(recapShown, text);
}

Task<void> SessionSupplementLoader::loadProgress() {
  auto call = transport_->progress(sessionId_);
  const std::optional<core::model::ProgressDto> progress = co_await orNothing(std::move(call));
  if (progress) state_.apply(progressShown, *progress);
}

Task<void> SessionSupplementLoader::loadCatchupAndClock() {
  const std::optional<OfflineEventsDto> catchup = co_await drainOfflineCatchup();
  const std::optional<WorldClockDto> clock = co_await fetchWorldClock();
  // One write for both, made after the clock request has ended, so they appear together. When only
  // one arrived, the other keeps its old value.
  if (catchup || clock) state_.apply(catchupShown, catchup, clock);
}

Task<std::optional<OfflineEventsDto>> SessionSupplementLoader::drainOfflineCatchup() {
  // Every read marks what it returns as shown, so the same call yields the next page.
  auto first = transport_->offlineEvents(sessionId_);
  std::optional<OfflineEventsDto> gathered = co_await orNothing(std::move(first));
  if (!gathered) co_return std::nullopt;
  std::int32_t requests = 1;
  // The first read counts as one request, so at most nine more follow. hasMore is that of the
  // newest page, because each joined value is built on it.
  while (gathered->hasMore && requests < kMaxCatchupRequests) {
    auto call = transport_->offlineEvents(sessionId_);
    std::optional<OfflineEventsDto> page = co_await orNothing(std::move(call));
    // A failed or empty later page ends the drain but keeps what was gathered: those events are
    // already marked as shown and would not come again.
    if (!page || page->events.empty()) break;
    OfflineEventsDto joined = std::move(*page);
    // Earlier events go in front to keep the reading order. Pages of 3 and 2 events with 5 and 1
    // hours become 5 events and 6 hours.
    joined.events.insert(joined.events.begin(), gathered->events.begin(), gathered->events.end());
    joined.worldElapsedHours += gathered->worldElapsedHours;
    gathered = std::move(joined);
    ++requests;
  }
  // Reached with no events when, for example, the only page was empty; the caller then leaves the
  // old catch-up in place.
  if (gathered->events.empty()) co_return std::nullopt;
  co_return gathered;
}

Task<std::optional<WorldClockDto>> SessionSupplementLoader::fetchWorldClock() {
  auto call = transport_->worldClock(sessionId_);
  co_return co_await orNothing(std::move(call));
}

Task<void> SessionSupplementLoader::refreshWorldClock() {
  const std::optional<WorldClockDto> clock = co_await fetchWorldClock();
  if (clock) state_.apply(worldClockShown, *clock);
}

Task<void> SessionSupplementLoader::refreshTravel() {
  auto call = transport_->travel(sessionId_);
  const std::optional<core::model::TravelDto> travel = co_await orNothing(std::move(call));
  if (travel) state_.apply(travelShown, *travel);
}

}  // namespace talvora::feature::session
