#pragma once
// The one door through which the session engine reaches the backend, and the records it
// hands back. Every operation runs in the caller's task and lets every failure through
// unchanged; only the turn operations report sending failures, as results.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/app_result.hpp"
#include "core/model/message_records.hpp"
#include "core/model/offline_events.hpp"
#include "core/model/playback_checkpoint.hpp"
#include "core/model/progress_records.hpp"
#include "core/model/recap_records.hpp"
#include "core/model/rules_panel.hpp"
#include "core/model/sidebar_state.hpp"
#include "core/model/story_outcome.hpp"
#include "core/model/travel_records.hpp"
#include "core/model/turn_intro.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "core/model/voice_playback.hpp"
#include "core/model/world_clock.hpp"
#include "core/network/turn_stream_delta.hpp"
#include "platform/async/task.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

using TurnResult = core::common::AppResult<core::model::TurnResultDto>;

// What the engine needs of a session record to judge its lifecycle.
struct SessionSnapshot {
  std::optional<std::string> status;
  std::optional<core::model::StoryOutcomeDto> storyOutcome;
  bool operator==(const SessionSnapshot&) const = default;
};

// Everything a player needs to show a session, read in one request so the parts agree.
struct CoherentPlayerSnapshot {
  SessionSnapshot session;
  core::model::MessagesPageDto messages;  // the newest page, its total and the turn head
  std::string revision;
  std::optional<std::string> latestAssistantMessageId;
  std::optional<core::model::PlaybackCheckpointDto> playbackCheckpoint;
  std::int64_t playbackCheckpointRevision = 0;
  bool operator==(const CoherentPlayerSnapshot&) const = default;
};

namespace turn_stream_update {

// The outbox is about to send the turn: before the first attempt and before each retry.
// The turn's row, keyed by its request id, is stored by then.
struct AttemptStarted {
  std::string requestId;
  bool operator==(const AttemptStarted&) const = default;
};

// One streamed fragment of a scene block.
struct Delta {
  core::network::TurnStreamDelta fragment;
  bool operator==(const Delta&) const = default;
};

// The procedural stage manifest of the scene being written, as streamed.
struct VisualManifest {
  platform::json::JsonObject manifest;
  bool operator==(const VisualManifest&) const = default;
};

}  // namespace turn_stream_update

struct TurnStreamUpdate
    : std::variant<turn_stream_update::AttemptStarted, turn_stream_update::Delta, turn_stream_update::VisualManifest> {
  using AttemptStarted = turn_stream_update::AttemptStarted;
  using Delta = turn_stream_update::Delta;
  using VisualManifest = turn_stream_update::VisualManifest;
  using variant::variant;
};

// Runs inside the send, in the sending task: it must return quickly and not suspend.
using TurnStreamListener = std::function<void(const TurnStreamUpdate&)>;
// True for an answer that is an earlier turn's (its message is shown already); runs
// inside the send, before the turn is confirmed.
using EarlierAnswerCheck = std::function<bool(const core::model::TurnResultDto&)>;

// An absent answer says that the implementation has no such information. Arguments are
// taken by value, so a task may be started now and awaited later.
class SessionTransport {
 public:
  template <class T>
  using Task = platform::async::Task<T>;

  virtual ~SessionTransport() = default;

  // Whether a turn that failed in a retryable way, or whose sending was cancelled,
  // survives in durable storage and can be retried later. Fixed at construction.
  virtual bool supportsDurableTurnRecovery() const = 0;

  virtual Task<SessionSnapshot> sessionSnapshot(std::string sessionId) = 0;
  virtual Task<std::optional<CoherentPlayerSnapshot>> playerSnapshot(std::string sessionId) = 0;
  // True once the server accepted; a refusal is thrown, never answered false.
  virtual Task<bool> pause(std::string sessionId) = 0;
  virtual Task<bool> resume(std::string sessionId) = 0;
  virtual Task<bool> end(std::string sessionId) = 0;
  virtual Task<core::model::MessagesPageDto> messages(std::string sessionId) = 0;
  virtual Task<void> synchronizeTurnHead(std::string sessionId, std::optional<std::string> turnHead) = 0;
  virtual Task<std::optional<core::model::IntroDto>> introPayload(std::string sessionId) = 0;
  virtual Task<TurnResult> submit(std::string sessionId, std::optional<std::string> content,
                                  std::optional<std::string> choiceId,
                                  std::optional<core::model::TurnActionDto> action) = 0;
  // onUpdate is called at once, in order, for every attempt start, fragment and manifest.
  // An answer isEarlierAnswer holds is no confirmation: the turn stays for a retry.
  virtual Task<TurnResult> submitStreaming(std::string sessionId, std::optional<std::string> content,
                                           std::optional<std::string> choiceId,
                                           std::optional<core::model::TurnActionDto> action,
                                           TurnStreamListener onUpdate, EarlierAnswerCheck isEarlierAnswer) = 0;
  virtual Task<std::vector<TurnResult>> replayPending(std::string sessionId) = 0;
  // The session's turns that wait on the device for a retry, oldest first, as they were
  // stored; none without durable turn recovery. Sends nothing.
  virtual Task<std::vector<core::model::TurnRequestDto>> parkedTurns(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::PlaybackCheckpointResponseDto>> savePlaybackCheckpoint(
      std::string sessionId, core::model::PlaybackCheckpointWriteDto checkpoint) = 0;
  virtual Task<void> trackStoryEvent(std::string sessionId, std::string eventType,
                                     std::optional<std::string> detail) = 0;
  virtual Task<void> trackMusicFirstAudio(std::string sessionId, std::int64_t startupMs, std::string mood) = 0;
  virtual Task<void> trackVoicePlayback(core::model::VoicePlaybackEvent event) = 0;
  virtual Task<std::optional<core::model::ProgressDto>> progress(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::SidebarStateDto>> sidebarState(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::RecapDto>> recap(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::RulesPanelDto>> rulesPanel(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::WorldClockDto>> worldClock(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::OfflineEventsDto>> offlineEvents(std::string sessionId) = 0;
  virtual Task<std::optional<core::model::TravelDto>> travel(std::string sessionId) = 0;
};

}  // namespace talvora::feature::session
