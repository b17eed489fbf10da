/*
 * Adapts the sessions API and the turn outbox to the engine's SessionTransport interface. Reads,
 * status changes and tracking go to the API; turns, replays, parked rows and turn heads go to the
 * outbox. Where the callee's task already has the right type it is returned as it is; where the
 * answer must be converted or cut down, the method is a coroutine that awaits it first. Failures
 * pass through both kinds of method unchanged, so sorting them out is left to callers such as the
 * session loader and the lifecycle coordinator.
 */
#pragma once
// The session transport over the sessions API and the turn outbox. Most members forward
// one call; the snapshots are cut down to the engine's records, and the outbox's three
// streaming callbacks become one stream of updates. It catches and translates nothing.
//
// The API and the outbox are type parameters only so that a test can stand in for them;
// the app uses LiveSessionTransport.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/network/sessions_api.hpp"
#include "core/session/turn_outbox.hpp"
#include "feature/session/engine/session_transport.hpp"

namespace talvora::feature::session {

// Holds two borrowed references and a constant flag, so no call leaves anything behind here that a
// later call could see. Head tracking and retry state belong to the outbox.
template <class Api, class Outbox>
class BasicLiveSessionTransport final : public SessionTransport {
 public:
  // Pages of the player's reads.
  static constexpr std::int32_t kPageLimit = 50;

  // Both must outlive the transport.
  BasicLiveSessionTransport(Api& api, Outbox& outbox, bool supportsDurableTurnRecovery)
      : api_(api), outbox_(outbox), supportsDurableTurnRecovery_(supportsDurableTurnRecovery) {}

  // Fixed at construction. Within this class it governs parkedTurns alone.
  bool supportsDurableTurnRecovery() const override { return supportsDurableTurnRecovery_; }

  // Reads the whole session and keeps its status and story outcome. The loader uses it beside
  // messages when no player snapshot is to be had.
  Task<SessionSnapshot> sessionSnapshot(std::string sessionId) override {
    core::model::SessionDto session = co_await api_.get(std::move(sessionId));
    co_return lifecycleOf(std::move(session));
  }

  // The optional is filled whenever this returns, as a failed request leaves by exception. The
  // loader takes its two separate reads only on an empty optional, so with this transport it uses
  // the snapshot or fails.
  Task<std::optional<CoherentPlayerSnapshot>> playerSnapshot(std::string sessionId) override {
    core::model::PlayerSnapshotDto s = co_await api_.playerSnapshot(std::move(sessionId), kPageLimit);
    co_return coherent(std::move(s));
  }

  // The answers' data are not read: having returned is the acceptance.
  Task<bool> pause(std::string sessionId) override {
    // A failure leaves as an exception, so false is never returned. When the coordinator's
    // transition runs this call, that exception becomes a network error on screen.
    co_await api_.pause(std::move(sessionId));
    co_return true;
  }
  Task<bool> resume(std::string sessionId) override {
    co_await api_.resume(std::move(sessionId));
    co_return true;
  }
  Task<bool> end(std::string sessionId) override {
    co_await api_.end(std::move(sessionId));
    co_return true;
  }

  // The newest page.
  Task<core::model::MessagesPageDto> messages(std::string sessionId) override {
    // Uses the same limit as playerSnapshot, so both ways of reading a session ask for equally
    // long pages.
    return api_.messages(std::move(sessionId), kPageLimit, 0, true);
  }

  Task<void> synchronizeTurnHead(std::string sessionId, std::optional<std::string> turnHead) override {
    // An absent head is forwarded like any other, because the outbox has to record that too: the
    // next turn then carries an empty expected head instead of an outdated one.
    return outbox_.synchronizeTurnHead(std::move(sessionId), std::move(turnHead));
  }

  Task<std::optional<core::model::IntroDto>> introPayload(std::string sessionId) override {
    co_return co_await api_.intro(std::move(sessionId));
  }

  Task<TurnResult> submit(std::string sessionId, std::optional<std::string> content,
                          std::optional<std::string> choiceId,
                          std::optional<core::model::TurnActionDto> action) override {
    // The result can be long in coming, since the outbox works through its back-off list first.
    // With the default list that is up to five attempts and 1 + 4 + 15 + 60 = 80 seconds of
    // waiting, besides the requests themselves.
    return outbox_.submit(std::move(sessionId), std::move(content), std::move(choiceId), std::move(action));
  }

  // Each callback hands its event on at once, in the sending task: nothing is filtered,
  // buffered or reordered.
  Task<TurnResult> submitStreaming(std::string sessionId, std::optional<std::string> content,
                                   std::optional<std::string> choiceId,
                                   std::optional<core::model::TurnActionDto> action, TurnStreamListener onUpdate,
                                   EarlierAnswerCheck isEarlierAnswer) override {
    // This method is no coroutine and its locals are gone once it returns the task, so each
    // callback captures its own copy of onUpdate, never a reference. A listener that keeps state
    // across updates must therefore reach it through a pointer or reference.
    std::function<void(const std::string&)> onAttempt = [onUpdate](const std::string& requestId) {
      onUpdate(TurnStreamUpdate::AttemptStarted{requestId});
    };
    // Fragments carry no request id here; the listener tells attempts apart by order. After a
    // retry's AttemptStarted, the fragments that follow belong to the new attempt and the text
    // gathered before it is to be discarded.
    core::network::TurnDeltaCallback onDelta = [onUpdate](const core::network::TurnStreamDelta& fragment) {
      onUpdate(TurnStreamUpdate::Delta{fragment});
    };
    core::network::VisualManifestCallback onManifest = [onUpdate](const platform::json::JsonObject& manifest) {
      onUpdate(TurnStreamUpdate::VisualManifest{manifest});
    };
    return outbox_.submitStreaming(std::move(sessionId), std::move(content), std::move(choiceId), std::move(action),
                                   std::move(onAttempt), std::move(onDelta), std::move(onManifest),
                                   std::move(isEarlierAnswer));
  }

  Task<std::vector<TurnResult>> replayPending(std::string sessionId) override {
    // The results come in the order of the rows, and the loader relies on that to match them by
    // index with what parkedTurns returned.
    return outbox_.replayPending(std::move(sessionId));
  }

  Task<std::vector<core::model::TurnRequestDto>> parkedTurns(std::string sessionId) override {
    // Without durable recovery the outbox is not asked and the list is empty, so the loader has no
    // stored request to pair with a replayed answer.
    if (!supportsDurableTurnRecovery_) co_return std::vector<core::model::TurnRequestDto>{};
    co_return co_await outbox_.parkedTurns(std::move(sessionId));
  }

  Task<std::optional<core::model::PlaybackCheckpointResponseDto>> savePlaybackCheckpoint(
      std::string sessionId, core::model::PlaybackCheckpointWriteDto checkpoint) override {
    co_return co_await api_.savePlaybackCheckpoint(std::move(sessionId), std::move(checkpoint));
  }

  // The API takes the event type first.
  Task<void> trackStoryEvent(std::string sessionId, std::string eventType, std::optional<std::string> detail) override {
    return api_.trackStoryEvent(std::move(eventType), std::move(sessionId), std::move(detail));
  }

  Task<void> trackMusicFirstAudio(std::string sessionId, std::int64_t startupMs, std::string mood) override {
    return api_.trackMusicFirstAudio(std::move(sessionId), startupMs, std::move(mood));
  }

  // The event's fields one by one, in their order; it names no session.
  Task<void> trackVoicePlayback(core::model::VoicePlaybackEvent e) override {
    return api_.trackVoicePlayback(std::move(e.eventType), std::move(e.voiceRequestId), e.lineOrdinal, e.retryOrdinal,
                                   std::move(e.cacheHint), std::move(e.cacheResult), e.httpStatus,
                                   std::move(e.statusClass), std::move(e.errorClass), std::move(e.reason), e.startupMs,
                                   e.interLineGapMs, e.playedMs, e.completionRatio, e.queueRetained);
  }

  // Absent when the answer carries no progress.
  Task<std::optional<core::model::ProgressDto>> progress(std::string sessionId) override {
    // The answer is kept in a named local so that its one useful member can be moved out;
    // rulesPanel does the same.
    core::model::SessionProgressResponseDto answer = co_await api_.progress(std::move(sessionId));
    co_return std::move(answer.progress);
  }

  Task<std::optional<core::model::SidebarStateDto>> sidebarState(std::string sessionId) override {
    co_return co_await api_.sidebarState(std::move(sessionId));
  }

  Task<std::optional<core::model::RecapDto>> recap(std::string sessionId) override {
    co_return co_await api_.recap(std::move(sessionId));
  }

  Task<std::optional<core::model::RulesPanelDto>> rulesPanel(std::string sessionId) override {
    core::model::RulesPanelResponseDto answer = co_await api_.rulesPanel(std::move(sessionId));
    co_return std::move(answer.rulesPanel);
  }

  Task<std::optional<core::model::WorldClockDto>> worldClock(std::string sessionId) override {
    co_return co_await api_.worldClock(std::move(sessionId));
  }

  // Every call asks the server to mark what it returns as shown.
  Task<std::optional<core::model::OfflineEventsDto>> offlineEvents(std::string sessionId) override {
    co_return co_await api_.offlineEvents(std::move(sessionId), true);
  }

  Task<std::optional<core::model::TravelDto>> travel(std::string sessionId) override {
    co_return co_await api_.travel(std::move(sessionId));
  }

 private:
  // Shared by sessionSnapshot and coherent, so the engine sees the same two lifecycle fields
  // whichever read supplied them.
  static SessionSnapshot lifecycleOf(core::model::SessionDto session) {
    return SessionSnapshot{.status = std::move(session.status), .storyOutcome = std::move(session.storyOutcome)};
  }
  // Regroups the flat snapshot without judging it: the checkpoint is passed on even when it
  // belongs to another message than latestAssistantMessageId, and the loader makes that
  // comparison.
  static CoherentPlayerSnapshot coherent(core::model::PlayerSnapshotDto s) {
    return CoherentPlayerSnapshot{
        .session = lifecycleOf(std::move(s.session)),
        .messages = {.messages = std::move(s.messages), .total = s.total, .turnHead = std::move(s.turnHead)},
        .revision = std::move(s.snapshotRevision),
        .latestAssistantMessageId = std::move(s.latestAssistantMessageId),
        .playbackCheckpoint = std::move(s.playbackCheckpoint),
        .playbackCheckpointRevision = s.playbackCheckpointRevision,
    };
  }

  Api& api_;
  Outbox& outbox_;
  const bool supportsDurableTurnRecovery_;
};

// Keeps each including file from instantiating the app's version again; the matching definition is
// in the .cpp file. Other type arguments, such as a test's, are still instantiated where they are
// used.
extern template class BasicLiveSessionTransport<core::network::SessionsApi, core::session::TurnOutbox>;
using LiveSessionTransport = BasicLiveSessionTransport<core::network::SessionsApi, core::session::TurnOutbox>;

}  // namespace talvora::feature::session
