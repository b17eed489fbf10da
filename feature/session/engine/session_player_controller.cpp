#include "feature/session/engine/session_player_controller.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/async/cancellation.hpp"

namespace talvora::feature::session {
namespace {

using Action = StoryPlaybackAction;

// Runs a best-effort call: whatever it throws is dropped, except a cancellation.
platform::async::Task<void> bestEffort(platform::async::Task<void> call) {
  try {
    co_await std::move(call);
  } catch (...) {
    platform::async::rethrowIfCancellation(std::current_exception());
  }
}

}  // namespace

SessionPlayerController::SessionPlayerController(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                                                 std::shared_ptr<TranscriptStore> cache,
                                                 std::optional<std::string> voiceApiBaseUrl,
                                                 VoiceAuthorizationSupplier voiceAuthHeader)
    : sessionId_(std::move(sessionId)),
      transport_(std::move(transport)),
      cache_(std::move(cache)),
      voiceAuthorization_(std::move(voiceAuthHeader)),
      publicMediaApiBaseUrl_(std::move(voiceApiBaseUrl)) {}

platform::async::Task<void> SessionPlayerController::trackStoryEvent(std::string eventType,
                                                                     std::optional<std::string> detail) {
  auto call = transport_->trackStoryEvent(sessionId_, std::move(eventType), std::move(detail));
  co_await bestEffort(std::move(call));
}

platform::async::Task<void> SessionPlayerController::trackMusicFirstAudio(std::int64_t startupMs, std::string mood) {
  auto call = transport_->trackMusicFirstAudio(sessionId_, startupMs, std::move(mood));
  co_await bestEffort(std::move(call));
}

platform::async::Task<void> SessionPlayerController::trackVoicePlayback(core::model::VoicePlaybackEvent event) {
  auto call = transport_->trackVoicePlayback(std::move(event));
  co_await bestEffort(std::move(call));
}

platform::async::Task<std::optional<std::string>> SessionPlayerController::currentVoiceAuthorization() {
  co_return co_await voiceAuthorization_();
}

platform::async::Task<void> SessionPlayerController::passiveContinueRequested(bool autoplay) {
  std::string eventType(kPassiveContinueEvent);
  std::string detail = autoplay ? "autoplay=true" : "autoplay=false";
  auto call = trackStoryEvent(std::move(eventType), std::move(detail));
  co_await std::move(call);
}

template <class Change>
void SessionPlayerController::edit(const Change& change) {
  updateState([&](const SessionUiState& s) {
    SessionUiState next = s;
    change(next);
    return next;
  });
}

void SessionPlayerController::setPlayback(StoryPlaybackState playback) {
  edit([&](SessionUiState& s) { s.playback = playback; });
}

void SessionPlayerController::reducePlayback(const StoryPlaybackAction& action) {
  edit([&](SessionUiState& s) { s.playback = StoryPlaybackReducer::reduce(std::move(s.playback), action); });
}

void SessionPlayerController::advanceStoryPlayback(std::int64_t elapsedRealMs) {
  reducePlayback(Action::Advance{std::max<std::int64_t>(elapsedRealMs, 0)});
}
void SessionPlayerController::storyAudioStarted(std::string blockId) {
  reducePlayback(Action::AudioStarted{std::move(blockId)});
}
void SessionPlayerController::storyAudioEnded(std::string blockId) {
  reducePlayback(Action::AudioEnded{std::move(blockId)});
}
void SessionPlayerController::nextStoryCue() { reducePlayback(Action::Next{}); }
void SessionPlayerController::previousStoryCue() { reducePlayback(Action::Previous{}); }
void SessionPlayerController::pauseStoryPlayback() { reducePlayback(Action::Pause{}); }
void SessionPlayerController::resumeStoryPlayback() { reducePlayback(Action::Resume{}); }
void SessionPlayerController::skipStoryScene() { reducePlayback(Action::SkipScene{}); }
void SessionPlayerController::openStoryTranscript() { reducePlayback(Action::OpenTranscript{}); }
void SessionPlayerController::closeStoryTranscript() { reducePlayback(Action::CloseTranscript{}); }
void SessionPlayerController::setStoryPlaybackSpeed(float speed) { reducePlayback(Action::SetSpeed{speed}); }
void SessionPlayerController::setStoryPlaybackMode(StoryPlaybackMode mode) { reducePlayback(Action::SetMode{mode}); }

void SessionPlayerController::updateStoryPlaybackPreferences(StoryPlaybackPreferences preferences) {
  const StoryPlaybackPreferences normalized = preferences.normalized();
  edit([&](SessionUiState& s) {
    s.playback = StoryPlaybackReducer::reduce(std::move(s.playback), Action::SetSpeed{normalized.speed});
    s.playback = StoryPlaybackReducer::reduce(std::move(s.playback), Action::SetMode{normalized.mode});
  });
}

void SessionPlayerController::dismissError() {
  edit([](SessionUiState& s) { s.lifecycle.error.reset(); });
}
void SessionPlayerController::dismissRecap() {
  edit([](SessionUiState& s) { s.transcript.recap.reset(); });
}
void SessionPlayerController::dismissCatchup() {
  edit([](SessionUiState& s) { s.transcript.offlineCatchup.reset(); });
}
void SessionPlayerController::dismissReferralHint() {
  edit([](SessionUiState& s) { s.progression.showReferralHint = false; });
}

}  // namespace talvora::feature::session
