#include "feature/session/engine/session_player_controller.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_validator.hpp"
#include "feature/session/engine/blank_text.hpp"
#include "feature/session/engine/live_session_transport.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/async/cancellation.hpp"

// g++ 12 pairs Asio's aligned coroutine frame allocation with its sized operator delete
// and warns falsely for these coroutines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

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
      publicMediaApiBaseUrl_(std::move(voiceApiBaseUrl)),
      reducer_(publicMediaApiBaseUrl_),
      supplements_(sessionId_, transport_, [this](const StateFunction& f) { updateState(f); }),
      checkpoint_(
          sessionId_,
          [transport = transport_](const std::string& id, const PlaybackCheckpointWriteDto& checkpoint) {
            return transport->savePlaybackCheckpoint(id, checkpoint);
          },
          [this] { return currentPlayback(); }, [this](StoryPlaybackState playback) { setPlayback(playback); }),
      loader_(
          sessionId_, transport_, cache_, reducer_, supplements_, [this] { return nextKey(); },
          [this](const core::model::TurnResultDto& result) { return applyTurn(result); },
          [this](std::optional<std::string> latest, std::optional<PlaybackCheckpointDto> checkpoint,
                 std::int64_t revision) { checkpoint_.reconcile(std::move(latest), std::move(checkpoint), revision); },
          [this](const StateFunction& f) { updateState(f); }),
      lifecycle_(
          loader_, [this] { return currentState(); }, [this](const StateFunction& f) { updateState(f); }),
      turns_(
          sessionId_, transport_, [this] { return currentState(); }, [this](const StateFunction& f) { updateState(f); },
          [this] { return nextKey(); }, [this](const core::model::TurnResultDto& result) { return applyTurn(result); },
          [this](const core::model::TurnResultDto& result) { return loader_.showsMessageOf(result); },
          [this] { return load(); }, supplements_,
          [this](bool autoplay) { return passiveContinueRequested(autoplay); }) {}

SessionPlayerController::SessionPlayerController(std::string sessionId, core::network::SessionsApi& api,
                                                 core::session::TurnOutbox& outbox,
                                                 core::session::TranscriptCache* cache,
                                                 std::optional<std::string> voiceApiBaseUrl,
                                                 VoiceAuthorizationSupplier voiceAuthHeader)
    : SessionPlayerController(std::move(sessionId), std::make_shared<LiveSessionTransport>(api, outbox, true),
                              cache ? asTranscriptStore(*cache) : nullptr, std::move(voiceApiBaseUrl),
                              std::move(voiceAuthHeader)) {}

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

platform::async::Task<void> SessionPlayerController::pause() {
  affinity_.check();
  SessionLifecycleCoordinator::StatusAction action = [this] { return transport_->pause(sessionId_); };
  auto call = lifecycle_.transition("paused", std::move(action));
  co_await std::move(call);
}

platform::async::Task<void> SessionPlayerController::resume() {
  affinity_.check();
  SessionLifecycleCoordinator::StatusAction action = [this] { return transport_->resume(sessionId_); };
  auto call = lifecycle_.transition("active", std::move(action));
  co_await std::move(call);
}

platform::async::Task<void> SessionPlayerController::end() {
  affinity_.check();
  SessionLifecycleCoordinator::StatusAction action = [this] { return transport_->end(sessionId_); };
  auto call = lifecycle_.transition("ended", std::move(action));
  co_await std::move(call);
}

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

platform::async::Task<void> SessionPlayerController::travelTo(std::string locationId) {
  affinity_.check();
  TurnInput input;
  input.action = core::model::TurnActionDto{.verb = "move", .toLocationId = std::move(locationId), .source = {}};
  auto call = turns_.submit(std::move(input));
  co_await std::move(call);
}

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

platform::async::Task<bool> SessionPlayerController::persistStoryPlaybackCheckpoint() {
  affinity_.check();
  co_return co_await checkpoint_.persist();
}

namespace {

// The first of "text", "summary", "title" that the entry has, read as text; a member that
// yields none adds nothing, and the later ones are not tried.
std::optional<std::string> journalText(const platform::json::JsonObject& entry) {
  for (const std::string_view key : {"text", "summary", "title"}) {
    if (entry.contains(key)) return memberText(entry, key);
  }
  return std::nullopt;
}

}  // namespace

bool SessionPlayerController::applyTurn(const core::model::TurnResultDto& result) {
  affinity_.check();
  using core::model::SceneContractException;
  const SessionUiState current = holder_.current();
  std::optional<TurnResultReducer::Result> outcome;
  const core::model::TurnResponseBodyDto* response = result.response ? &*result.response : nullptr;
  if (!response || !response->scene) {
    const SceneContractException missing("Turn response is missing its required scene");
    outcome = reducer_.invalid(current, std::make_exception_ptr(missing));
  } else {
    try {
      core::model::requireValidScene(*response->scene);
    } catch (const SceneContractException&) {
      outcome = reducer_.invalid(current, std::current_exception());
    }
  }

  const std::optional<core::model::ProgressDto>& progress = result.progress;
  bool hintNow = false;
  if (!outcome) {
    const StorySceneDto& scene = *response->scene;
    hintNow = progress && (progress->chapterCompleted || progress->milestoneReached) && !referralHintUsed_;
    const std::string key = nextKey();  // only for an answer that passed the checks
    const std::optional<platform::json::JsonElement> cinematic =
        response->cinematic ? std::optional<platform::json::JsonElement>(*response->cinematic) : std::nullopt;

    SessionUiState next = current;
    InteractionState& i = next.interaction;
    i = InteractionState{};
    i.choices = SharedList<ChoiceDto>(response->choices);
    i.choiceAllowFreeform = response->choices.empty();
    i.pendingRetry = current.interaction.pendingRetry;
    i.canContinue = scene.interaction.canContinue;
    i.decisionRequired = scene.interaction.decisionRequired;
    i.sceneStopReason = scene.interaction.stopReason;

    next.transcript.entries = current.transcript.entries.appended(
        TranscriptEntry::Scene{key, scene, response->encounter, reducer_.portraits(cinematic)});
    next.transcript.provisionalSceneBlocks = {};

    next.media.turnAudio = reducer_.audio(cinematic, current.media.turnAudio);
    next.media.scene = parseCinematicScene(cinematic, current.media.scene);
    next.playback = reducer_.playback(current.playback, scene, cinematic, true);

    ProgressionState& p = next.progression;
    if (progress) {
      p.progressPercent = progress->percentage;
      if (!isBlankText(progress->chapterLabel)) p.progressLabel = progress->chapterLabel;
    }
    if (!result.journalEntries.empty()) {
      std::vector<std::string> journal = current.progression.journal.items();
      for (const auto& entry : result.journalEntries) {
        if (auto text = journalText(entry)) journal.push_back(std::move(*text));
      }
      p.journal = SharedList<std::string>(std::move(journal));
    }
    p.cliffhanger = response->isCliffhanger
                        ? std::optional<std::string>(response->cliffhangerText.value_or(response->content))
                        : std::nullopt;
    p.storyComplete = current.progression.storyComplete || (progress && progress->storyComplete);
    if (result.storyOutcome) p.storyOutcome = result.storyOutcome;
    if (hintNow) p.showReferralHint = true;
    outcome = TurnResultReducer::Result{.state = std::move(next), .accepted = true, .referralHintConsumed = hintNow};
  }

  if (outcome->referralHintConsumed) referralHintUsed_ = true;
  holder_.replace(outcome->state);
  if (!outcome->accepted) return false;
  if (!isBlankText(result.turnHead)) loader_.noteTurnHead(result.turnHead);
  loader_.noteShownMessage(result);
  checkpoint_.setLatestAssistantMessageId(result.assistantMessageId);
  lifecycle_.reconciled();
  return true;
}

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
