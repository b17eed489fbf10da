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

#include "core/model/voice_playback.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/engine/transcript_store.hpp"
#include "feature/session/playback/story_playback_action.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

class SessionPlayerController {
 public:
  template <class T>
  using Task = platform::async::Task<T>;
  // The value of the Authorization header for narration audio requests, asked on every use.
  using VoiceAuthorizationSupplier = std::function<Task<std::optional<std::string>>()>;

  static constexpr std::string_view kPassiveContinueEvent = "story_passive_continue_requested";

  // cache may be null: the session is then neither saved nor read back on the device.
  SessionPlayerController(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                          std::shared_ptr<TranscriptStore> cache, std::optional<std::string> voiceApiBaseUrl,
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

  // The controller's own functions, handed to the objects it builds.
  SessionUiState currentState() const { return holder_.current(); }
  template <class F>
  void updateState(const F& f) {
    holder_.update(f);
  }
  std::string nextKey() { return holder_.nextKey(); }
  StoryPlaybackState currentPlayback() const { return holder_.current().playback; }
  void setPlayback(StoryPlaybackState playback);
  Task<void> passiveContinueRequested(bool autoplay);

  // One state update that changes a copy of the state in place.
  template <class Change>
  void edit(const Change& change);
  void reducePlayback(const StoryPlaybackAction& action);

  const std::string sessionId_;
  const std::shared_ptr<SessionTransport> transport_;
  const std::shared_ptr<TranscriptStore> cache_;
  const VoiceAuthorizationSupplier voiceAuthorization_;
  const std::optional<std::string> publicMediaApiBaseUrl_;
  SessionStateHolder holder_;
  bool referralHintUsed_ = false;  // switched on once, by the first answer that shows the hint
};

}  // namespace talvora::feature::session
