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

void SessionPlayerController::setPlayback(StoryPlaybackState playback) {
  updateState([&](const SessionUiState& s) {
    SessionUiState next = s;
    next.playback = playback;
    return next;
  });
}

void SessionPlayerController::reducePlayback(const StoryPlaybackAction& action) {
  updateState([&](const SessionUiState& s) {
    SessionUiState next = s;
    next.playback = StoryPlaybackReducer::reduce(std::move(next.playback), action);
    return next;
  });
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
  updateState([&](const SessionUiState& s) {
    SessionUiState next = s;
    next.playback = StoryPlaybackReducer::reduce(std::move(next.playback), Action::SetSpeed{normalized.speed});
    next.playback = StoryPlaybackReducer::reduce(std::move(next.playback), Action::SetMode{normalized.mode});
    return next;
  });
}

void SessionPlayerController::dismissError() {
  updateState([](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.error.reset();
    return next;
  });
}

void SessionPlayerController::dismissRecap() {
  updateState([](const SessionUiState& s) {
    SessionUiState next = s;
    next.transcript.recap.reset();
    return next;
  });
}

void SessionPlayerController::dismissCatchup() {
  updateState([](const SessionUiState& s) {
    SessionUiState next = s;
    next.transcript.offlineCatchup.reset();
    return next;
  });
}

void SessionPlayerController::dismissReferralHint() {
  updateState([](const SessionUiState& s) {
    SessionUiState next = s;
    next.progression.showReferralHint = false;
    return next;
  });
}

}  // namespace talvora::feature::session
