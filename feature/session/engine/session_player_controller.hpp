#pragma once
// The engine of one open play session, the only object of the engine that the player
// screen talks to: it owns the session's state, which the screen collects, and changes it
// only through pure functions. It starts no task and keeps no timer: every suspending
// operation runs in its caller's task, and playback moves only when the screen passes the
// time since its previous frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/model/rules_panel.hpp"
#include "core/model/sidebar_state.hpp"
#include "core/model/turn_choices.hpp"
#include "core/model/turn_result.hpp"
#include "core/model/voice_playback.hpp"
#include "core/network/sessions_api.hpp"
#include "core/session/transcript_cache.hpp"
#include "core/session/turn_outbox.hpp"
#include "feature/session/engine/session_lifecycle_coordinator.hpp"
#include "feature/session/engine/session_loader.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_supplement_loader.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/engine/transcript_store.hpp"
#include "feature/session/engine/turn_coordinator.hpp"
#include "feature/session/engine/turn_result_reducer.hpp"
#include "feature/session/playback/story_playback_action.hpp"
#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

class SessionPlayerController {
 public:
  template <class T>
  using Task = platform::async::Task<T>;
  // The value of the Authorization header for narration audio requests, asked on every use.
  using VoiceAuthorizationSupplier = std::function<Task<std::optional<std::string>>()>;

  static constexpr std::string_view kPassiveContinueEvent = TurnCoordinator::kPassiveContinueEvent;

  // cache may be null: the session is then neither saved nor read back on the device.
  // Nothing is loaded or sent until the screen calls load.
  SessionPlayerController(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                          std::shared_ptr<TranscriptStore> cache, std::optional<std::string> voiceApiBaseUrl,
                          VoiceAuthorizationSupplier voiceAuthHeader);
  // Over the live transport with durable turn recovery. api, outbox and cache (which may
  // be null) must outlive the controller.
  SessionPlayerController(std::string sessionId, core::network::SessionsApi& api, core::session::TurnOutbox& outbox,
                          core::session::TranscriptCache* cache, std::optional<std::string> voiceApiBaseUrl,
                          VoiceAuthorizationSupplier voiceAuthHeader);
  SessionPlayerController(const SessionPlayerController&) = delete;
  SessionPlayerController& operator=(const SessionPlayerController&) = delete;

  const std::string& sessionId() const noexcept { return sessionId_; }
  // Narration voice keys resolve against it.
  const std::optional<std::string>& publicMediaApiBaseUrl() const noexcept { return publicMediaApiBaseUrl_; }
  platform::async::StateFlow<SessionUiState> state() const { return holder_.state(); }

  // Analytics: every failure is dropped, but a cancellation of the caller's task passes.
  Task<void> trackStoryEvent(std::string eventType, std::optional<std::string> detail);
  Task<void> trackMusicFirstAudio(std::int64_t startupMs, std::string mood);
  Task<void> trackVoicePlayback(core::model::VoicePlaybackEvent event);

  // Loading and the session's lifecycle. The controller must outlive every returned task.
  Task<void> load();
  Task<ForegroundReconcileResult> reconcileForeground();
  Task<void> updateConnectivity(bool available);
  Task<void> pause();
  Task<void> resume();
  Task<void> end();

  // Turns: true only when the turn was answered and its answer applied; refusals,
  // failures and parked turns show in the state.
  Task<bool> send(std::string text);
  Task<bool> choose(core::model::ChoiceDto choice);
  Task<bool> continueWatching(bool autoplay);
  Task<bool> retryPending();
  Task<void> travelTo(std::string locationId);
  Task<void> retreat();

  // Best-effort reads, never stored in the state.
  Task<std::optional<core::model::SidebarStateDto>> loadSidebar();
  Task<std::optional<core::model::RulesPanelDto>> loadRulesPanel();
  // Writes the playback position; false when there was nothing to write or it failed.
  Task<bool> persistStoryPlaybackCheckpoint();

  // Asks the supplier every time; its failure reaches the caller.
  Task<std::optional<std::string>> currentVoiceAuthorization();

  // Immediate operations, one state update each. The playback ones reduce the playback
  // with one action.
  void advanceStoryPlayback(std::int64_t elapsedRealMs);  // negative counts as 0
  void storyAudioStarted(std::string blockId);
  void storyAudioEnded(std::string blockId);
  void nextStoryCue();
  void previousStoryCue();
  void pauseStoryPlayback();
  void resumeStoryPlayback();
  void skipStoryScene();
  void openStoryTranscript();
  void closeStoryTranscript();
  void setStoryPlaybackSpeed(float speed);  // as received; the reducer snaps it
  void setStoryPlaybackMode(StoryPlaybackMode mode);
  void updateStoryPlaybackPreferences(StoryPlaybackPreferences preferences);  // speed snapped first
  void dismissError();                                                        // the load error stays
  void dismissRecap();
  void dismissCatchup();
  void dismissReferralHint();

 private:
  friend struct SessionPlayerControllerProbe;  // tests reach the functions below

  template <class F>
  void updateState(const F& f) {
    holder_.update(f);
  }
  std::string nextKey() { return holder_.nextKey(); }
  Task<void> passiveContinueRequested(bool autoplay) { return turns_.trackPassiveContinue(autoplay); }

  // An answered turn enters the state (applyAnswer): true when it was accepted.
  bool applyTurn(const core::model::TurnResultDto& result);

  void reducePlayback(const StoryPlaybackAction& action);

  const std::string sessionId_;
  const std::shared_ptr<SessionTransport> transport_;
  const std::shared_ptr<TranscriptStore> cache_;
  const VoiceAuthorizationSupplier voiceAuthorization_;
  const std::optional<std::string> publicMediaApiBaseUrl_;
  platform::async::ThreadAffinity affinity_;
  SessionStateHolder holder_;

  // Built once, in this order, each handed only what it needs: the transport, the state,
  // the objects built before it.
  const TurnResultReducer reducer_;
  SessionSupplementLoader supplements_;
  StoryPlaybackCheckpointCoordinator checkpoint_;
  SessionLoader loader_;
  SessionLifecycleCoordinator lifecycle_;
  TurnCoordinator turns_;
};

}  // namespace talvora::feature::session
