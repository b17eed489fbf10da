#include "feature/session/engine/session_supplement_loader.hpp"

#include <exception>
#include <utility>

#include "feature/session/engine/best_effort.hpp"
#include "feature/session/engine/blank_text.hpp"
#include "platform/async/cancellation.hpp"

// g++ 12 pairs Asio's aligned coroutine frame allocation with its sized operator delete
// and warns falsely for these coroutines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace talvora::feature::session {
namespace {

using core::model::OfflineEventsDto;
using core::model::WorldClockDto;
using platform::async::Task;

// Runs one supplement: a cancellation is rethrown, any other failure ends it quietly.
Task<void> quietly(Task<void> block) {
  try {
    co_await std::move(block);
  } catch (...) {
    platform::async::rethrowIfCancellation(std::current_exception());
  }
}

}  // namespace

SessionSupplementLoader::SessionSupplementLoader(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                                                 UpdateState updateState)
    : sessionId_(std::move(sessionId)), transport_(std::move(transport)), updateState_(std::move(updateState)) {}

void SessionSupplementLoader::supplement(platform::async::TaskScope& scope, Task<void> block) {
  scope.launch(quietly(std::move(block)));
}

Task<void> SessionSupplementLoader::loadAfterOpen(bool hasTranscript) {
  // Not supervising: a failing child would cancel its siblings, which quietly() prevents.
  auto scope = co_await platform::async::TaskScope::current();
  if (hasTranscript) supplement(*scope, loadRecap());
  supplement(*scope, loadProgress());
  supplement(*scope, loadCatchupAndClock());
  supplement(*scope, refreshTravel());
  co_await scope->join();
}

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
  // Written in every case, so a failed call clears a recap left from before.
  updateState_([&text](const SessionUiState& s) {
    SessionUiState next = s;
    next.transcript.recap = text;
    return next;
  });
}

Task<void> SessionSupplementLoader::loadProgress() {
  auto call = transport_->progress(sessionId_);
  const std::optional<core::model::ProgressDto> progress = co_await orNothing(std::move(call));
  if (!progress) co_return;
  updateState_([&progress](const SessionUiState& s) {
    SessionUiState next = s;
    if (progress->percentage > 0 || progress->currentEvent >= 1) {
      next.progression.progressPercent = progress->percentage;
    }
    if (!isBlankText(progress->chapterLabel)) next.progression.progressLabel = progress->chapterLabel;
    return next;
  });
}

Task<void> SessionSupplementLoader::loadCatchupAndClock() {
  const std::optional<OfflineEventsDto> catchup = co_await drainOfflineCatchup();
  const std::optional<WorldClockDto> clock = co_await fetchWorldClock();
  if (!catchup && !clock) co_return;
  updateState_([&catchup, &clock](const SessionUiState& s) {
    SessionUiState next = s;
    if (catchup) next.transcript.offlineCatchup = catchup;
    if (clock) next.progression.worldClock = clock;
    return next;
  });
}

Task<std::optional<OfflineEventsDto>> SessionSupplementLoader::drainOfflineCatchup() {
  // Every read marks what it returns as shown, so the same call yields the next page.
  auto first = transport_->offlineEvents(sessionId_);
  std::optional<OfflineEventsDto> gathered = co_await orNothing(std::move(first));
  if (!gathered) co_return std::nullopt;
  std::int32_t requests = 1;
  while (gathered->hasMore && requests < kMaxCatchupRequests) {
    auto call = transport_->offlineEvents(sessionId_);
    std::optional<OfflineEventsDto> page = co_await orNothing(std::move(call));
    if (!page || page->events.empty()) break;
    OfflineEventsDto joined = std::move(*page);
    joined.events.insert(joined.events.begin(), gathered->events.begin(), gathered->events.end());
    joined.worldElapsedHours += gathered->worldElapsedHours;
    gathered = std::move(joined);
    ++requests;
  }
  if (gathered->events.empty()) co_return std::nullopt;
  co_return gathered;
}

Task<std::optional<WorldClockDto>> SessionSupplementLoader::fetchWorldClock() {
  auto call = transport_->worldClock(sessionId_);
  co_return co_await orNothing(std::move(call));
}

Task<void> SessionSupplementLoader::refreshWorldClock() {
  const std::optional<WorldClockDto> clock = co_await fetchWorldClock();
  if (!clock) co_return;
  updateState_([&clock](const SessionUiState& s) {
    SessionUiState next = s;
    next.progression.worldClock = clock;
    return next;
  });
}

Task<void> SessionSupplementLoader::refreshTravel() {
  auto call = transport_->travel(sessionId_);
  const std::optional<core::model::TravelDto> travel = co_await orNothing(std::move(call));
  if (!travel) co_return;
  updateState_([&travel](const SessionUiState& s) {
    SessionUiState next = s;
    next.progression.travel = travel;
    return next;
  });
}

}  // namespace talvora::feature::session
