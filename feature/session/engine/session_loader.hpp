#pragma once
// Opens a play session and reloads it: reads the server's view, hands the turn head to
// the transport, keeps the page on the device, rebuilds transcript, choices, stage, audio
// and playback (or opens the story), restores the playback position, applies parked
// turns and fetches the supplements. A failed load becomes state: a refusal, an error, or
// the cached transcript shown offline. Loads are serialised by the lifecycle coordinator;
// the loader has no lock of its own.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/message_records.hpp"
#include "core/model/playback_checkpoint.hpp"
#include "core/model/turn_result.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_supplement_loader.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/engine/transcript_store.hpp"
#include "feature/session/engine/turn_result_reducer.hpp"
#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

// A session snapshot without a valid lifecycle status.
class SessionLifecycleContractException : public std::runtime_error {
 public:
  explicit SessionLifecycleContractException(const std::string& message) : std::runtime_error(message) {}
};

class SessionLoader {
 public:
  template <class T>
  using Task = platform::async::Task<T>;

  static constexpr std::string_view kMissingStatus = "Session snapshot is missing a valid lifecycle status";

  // store may be null. reducer, supplements, checkpoint and state must outlive the loader.
  SessionLoader(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                std::shared_ptr<TranscriptStore> store, const TurnResultReducer& reducer,
                SessionSupplementLoader& supplements, StoryPlaybackCheckpointCoordinator& checkpoint,
                SessionStateHolder& state);
  SessionLoader(const SessionLoader&) = delete;
  SessionLoader& operator=(const SessionLoader&) = delete;

  // UNCHANGED, UPDATED or FAILED. Throws only a cancellation of the caller (the state then
  // stays as far as the load got) and fatal errors of the runtime.
  Task<ForegroundReconcileResult> load(bool online, bool detectUnchanged);

  // What the engine's record holds of the loads and answers.
  // True while the transcript shown is the cached copy after a failed load.
  bool cachedTranscriptShown() const { return state_.record().cachedTranscriptShown; }
  const std::optional<std::string>& lastTurnHead() const { return state_.record().lastTurnHead; }
  bool turnHeadKnown() const { return state_.record().turnHeadKnown; }
  // Whether the result's message is in the transcript already, from a load or an answer.
  bool showsMessageOf(const core::model::TurnResultDto& result) const;

 private:
  struct SessionRead;
  Task<SessionRead> readSession();
  Task<ForegroundReconcileResult> loadSteps(bool online, bool detectUnchanged);
  // Opens a session without messages; may name the latest assistant message.
  Task<void> openStory(std::optional<std::string>& latestAssistantMessageId);
  Task<void> handleLoadFailure(std::exception_ptr failure);
  Task<std::vector<core::model::MessageDto>> readCache();
  void clearCache();
  TranscriptEntry messageToEntry(const core::model::MessageDto& message);
  // Sends the parked turns again; true when one was applied.
  Task<bool> replayParked(const std::set<std::string>& knownIds);
  // A replayed turn enters the transcript as a live one: the player's words, then its scene.
  bool applyReplayed(const core::model::TurnResultDto& result, const core::model::TurnRequestDto* request);
  // None when the device cannot be read.
  Task<std::optional<std::vector<core::model::TurnRequestDto>>> readParked();
  // What is still parked shows as a parked turn: its echo, the error, waiting for Retry;
  // with nothing parked, no turn is in flight or waits.
  void showParked(const std::vector<core::model::TurnRequestDto>& parked, const std::optional<AppError>& error);

  const std::string sessionId_;
  const std::shared_ptr<SessionTransport> transport_;
  const std::shared_ptr<TranscriptStore> store_;
  const TurnResultReducer& reducer_;
  SessionSupplementLoader& supplements_;
  StoryPlaybackCheckpointCoordinator& checkpoint_;
  SessionStateHolder& state_;
};

// The id of a turn result's message: the first of "message_id", "_id", "id" whose value is
// a primitive with non-empty text.
std::optional<std::string> turnMessageId(const core::model::TurnResultDto& result);

}  // namespace talvora::feature::session
