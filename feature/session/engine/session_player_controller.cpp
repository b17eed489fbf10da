/*
 * Gives the screen one entry point per operation and passes each on to the object that does the
 * work. The constructor wires those objects around one shared holder_, so a load, an answered turn
 * and a playback step all change the same state. Loads and status changes go through lifecycle_,
 * turns through turns_, and playback commands become actions reduced synchronously by
 * reducePlayback. Analytics calls go straight to the transport and leave the state alone. Results
 * mostly reach the screen through the state, not through return values.
 */
#include "feature/session/engine/session_player_controller.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "feature/session/engine/answer_application.hpp"
#include "feature/session/engine/live_session_transport.hpp"
#include "feature/session/engine/session_transitions.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/async/capture.hpp"

namespace talvora::feature::session {
namespace {

using Action = StoryPlaybackAction;

}  // namespace

// Members initialise in the order the header declares them, whatever the order written here. The
// parameters are moved away first, so later initialisers must read transport_, cache_ and
// publicMediaApiBaseUrl_ instead. Declaring holder_ or reducer_ after an object that receives it
// would hand out a reference to something not yet constructed. The callbacks capture this, so the
// controller must stay at one address.
SessionPlayerController::SessionPlayerController(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                                                 std::shared_ptr<TranscriptStore> cache,
                                                 std::optional<std::string> voiceApiBaseUrl,
                                                 VoiceAuthorizationSupplier voiceAuthHeader)
    : sessionId_(std::move(sessionId)),
      transport_(std::move(transport)),
      cache_(std::move(cache)),
      voiceAuthorization_(std::move(voiceAuthHeader)),
      publicMediaApiBaseUrl_(std::move(voiceApiBaseUrl)),
      reducer_(publicMediaApiBaseUrl_),
      supplements_(sessionId_, transport_, holder_),
      checkpoint_(
          sessionId_,
          [transport = transport_](const std::string& id, const PlaybackCheckpointWriteDto& checkpoint) {
            // This callback holds its own shared_ptr to the transport and does not touch the
            // controller. The two after it go through holder_, so the checkpoint coordinator sees
            // the playback as it is when it asks, not a copy from construction.
            return transport->savePlaybackCheckpoint(id, checkpoint);
          },
          [this] { return holder_.current().playback; },
          [this](StoryPlaybackState playback) { holder_.apply(playbackSet, playback); }),
      loader_(sessionId_, transport_, cache_, reducer_, supplements_, checkpoint_, holder_),
      lifecycle_(loader_, holder_),
      turns_(sessionId_, transport_, holder_, reducer_, checkpoint_, loader_, lifecycle_, supplements_) {}

// Delegates to the constructor above, so both ways of building wire the same objects. The null
// test must come before the dereference; a null cache becomes a null store, which the loader
// accepts.
SessionPlayerController::SessionPlayerController(std::string sessionId, core::network::SessionsApi& api,
                                                 core::session::TurnOutbox& outbox,
                                                 core::session::TranscriptCache* cache,
                                                 std::optional<std::string> voiceApiBaseUrl,
                                                 VoiceAuthorizationSupplier voiceAuthHeader)
    : SessionPlayerController(std::move(sessionId), std::make_shared<LiveSessionTransport>(api, outbox, true),
                              cache ? asTranscriptStore(*cache) : nullptr, std::move(voiceApiBaseUrl),
                              std::move(voiceAuthHeader)) {}

// Goes through lifecycle_ and not loader_, because the loader has no lock and relies on the
// coordinator to keep loads from overlapping.
platform::async::Task<void> SessionPlayerController::load() {
  affinity_.check();
  co_await lifecycle_.load();
}

platform::async::Task<ForegroundReconcileResult> SessionPlayerController::reconcileForeground() {
  affinity_.check();
  co_return co_await lifecycle_.reconcileForeground();
}

platform::async::Task<void> SessionPlayerController::updateConnectivity(bool available) {
  affinity_.check();
  co_await lifecycle_.updateConnectivity(available);
}

// The server call is handed over as a function, not as a started request, so the coordinator
// decides when it runs. It receives the target status "paused" alongside.
platform::async::Task<void> SessionPlayerController::pause() {
  affinity_.check();
  SessionLifecycleCoordinator::StatusAction action = [this] { return transport_->pause(sessionId_); };
  auto call = lifecycle_.transition("paused", std::move(action));
  co_await std::move(call);
}

platform::async::Task<void> SessionPlayerController::resume() {
  affinity_.check();
  SessionLifecycleCoordinator::StatusAction action = [this] { return transport_->resume(sessionId_); };
  // The status asked for is "active", the state a resumed session returns to.
  auto call = lifecycle_.transition("active", std::move(action));
  co_await std::move(call);
}

platform::async::Task<void> SessionPlayerController::end() {
  affinity_.check();
  SessionLifecycleCoordinator::StatusAction action = [this] { return transport_->end(sessionId_); };
  auto call = lifecycle_.transition("ended", std::move(action));
  co_await std::move(call);
}

// The text is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller's string is gone and the task is still suspended.
platform::async::Task<bool> SessionPlayerController::send(std::string text) {
  affinity_.check();
  auto call = turns_.send(std::move(text));
  co_return co_await std::move(call);
}

platform::async::Task<bool> SessionPlayerController::choose(core::model::ChoiceDto choice) {
  affinity_.check();
  auto call = turns_.choose(std::move(choice));
  co_return co_await std::move(call);
}

platform::async::Task<bool> SessionPlayerController::continueWatching(bool autoplay) {
  affinity_.check();
  co_return co_await turns_.continueWatching(autoplay);
}

platform::async::Task<bool> SessionPlayerController::retryPending() {
  affinity_.check();
  co_return co_await turns_.retryPending();
}

// Travel is an ordinary turn that carries an action: for the id "harbor" it submits verb "move"
// with toLocationId "harbor" and an empty source. The outcome is not returned, so callers read it
// from the state.
platform::async::Task<void> SessionPlayerController::travelTo(std::string locationId) {
  affinity_.check();
  TurnInput input;
  input.action = core::model::TurnActionDto{.verb = "move", .toLocationId = std::move(locationId), .source = {}};
  auto call = turns_.submit(std::move(input));
  co_await std::move(call);
}

// Takes the same path as travelTo, but the verb stands alone and the destination stays empty.
platform::async::Task<void> SessionPlayerController::retreat() {
  affinity_.check();
  TurnInput input;
  input.action = core::model::TurnActionDto{.verb = "retreat", .toLocationId = {}, .source = {}};
  auto call = turns_.submit(std::move(input));
  co_await std::move(call);
}

platform::async::Task<std::optional<core::model::SidebarStateDto>> SessionPlayerController::loadSidebar() {
  affinity_.check();
  co_return co_await supplements_.loadSidebar();
}

platform::async::Task<std::optional<core::model::RulesPanelDto>> SessionPlayerController::loadRulesPanel() {
  affinity_.check();
  co_return co_await supplements_.loadRulesPanel();
}

// Needs no argument, since the coordinator fetches the playback through the callback given to it
// in the constructor.
platform::async::Task<bool> SessionPlayerController::persistStoryPlaybackCheckpoint() {
  affinity_.check();
  co_return co_await checkpoint_.persist();
}

bool SessionPlayerController::applyTurn(const core::model::TurnResultDto& result) {
  affinity_.check();
  return applyAnswer(holder_, reducer_, checkpoint_, result);
}

// A plain co_await would rethrow a failed request into the screen's task, so the call is wrapped
// in ignoreFailure.
platform::async::Task<void> SessionPlayerController::trackStoryEvent(std::string eventType,
                                                                     std::optional<std::string> detail) {
  auto call = transport_->trackStoryEvent(sessionId_, std::move(eventType), std::move(detail));
  co_await platform::async::ignoreFailure(std::move(call));
}

platform::async::Task<void> SessionPlayerController::trackMusicFirstAudio(std::int64_t startupMs, std::string mood) {
  auto call = transport_->trackMusicFirstAudio(sessionId_, startupMs, std::move(mood));
  co_await platform::async::ignoreFailure(std::move(call));
}

// Unlike the two calls above, this one passes no session id; the event goes out as received.
platform::async::Task<void> SessionPlayerController::trackVoicePlayback(core::model::VoicePlaybackEvent event) {
  auto call = transport_->trackVoicePlayback(std::move(event));
  co_await platform::async::ignoreFailure(std::move(call));
}

// The supplier must hold a callable, since calling an empty std::function throws
// std::bad_function_call.
platform::async::Task<std::optional<std::string>> SessionPlayerController::currentVoiceAuthorization() {
  co_return co_await voiceAuthorization_();
}

// Shared path of the playback commands below: the action is applied to the playback held in
// holder_, so callers need not read the state first.
void SessionPlayerController::reducePlayback(const StoryPlaybackAction& action) {
  holder_.apply(playbackReduced, action);
}

// Clamping keeps a clock that stepped back from rewinding the story: -40 becomes 0, while 16 stays
// 16. The explicit template argument is needed because the literal 0 is an int and deduction would
// fail.
void SessionPlayerController::advanceStoryPlayback(std::int64_t elapsedRealMs) {
  reducePlayback(Action::Advance{std::max<std::int64_t>(elapsedRealMs, 0)});
}
// The block id travels inside the action; it is not compared here with the block now playing.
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

// Skips reducePlayback, so the snapping that the reducer does for setStoryPlaybackSpeed has to
// happen here; without normalized() a raw speed would enter the state.
void SessionPlayerController::updateStoryPlaybackPreferences(StoryPlaybackPreferences preferences) {
  holder_.apply(playbackPreferencesSet, preferences.normalized());
}

// The dismissals only change the state held here; nothing is sent to the server.
void SessionPlayerController::dismissError() { holder_.apply(errorDismissed); }
void SessionPlayerController::dismissRecap() { holder_.apply(recapDismissed); }
void SessionPlayerController::dismissCatchup() { holder_.apply(catchupDismissed); }
void SessionPlayerController::dismissReferralHint() { holder_.apply(referralHintDismissed); }

}  // namespace talvora::feature::session
