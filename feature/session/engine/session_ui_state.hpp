#pragma once
// The one immutable value that describes an open play session: its transcript, what the
// player may do next, the stage and its audio, the progress through the story, where the
// session stands in its lifecycle, and the story playback. A default-built value is the
// state of a new controller: loading, with nothing else known.

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/app_error.hpp"
#include "core/model/offline_events.hpp"
#include "core/model/story_outcome.hpp"
#include "core/model/travel_records.hpp"
#include "core/model/turn_choices.hpp"
#include "core/model/voice_playback.hpp"
#include "core/model/world_clock.hpp"
#include "feature/session/engine/transcript_entry.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "feature/session/shared_list.hpp"
#include "feature/session/shared_value.hpp"

namespace talvora::feature::session {

using core::common::AppError;
using core::model::ChoiceDto;
using core::model::VoicePlaybackLine;

// A block of the scene being streamed, shown until the turn ends.
struct ProvisionalSceneBlock {
  std::int32_t index = 0;  // place in the scene being written; the list is sorted by it
  std::string blockId;
  std::string type = "narration";
  std::string text;  // received so far
  std::optional<std::string> speaker;
  std::optional<std::string> speakerId;
  std::optional<std::string> emotion;
  bool operator==(const ProvisionalSceneBlock&) const = default;
};

struct TranscriptState {
  SharedList<TranscriptEntry> entries;                       // oldest first
  SharedList<ProvisionalSceneBlock> provisionalSceneBlocks;  // by index
  std::optional<std::string> recap;
  std::optional<core::model::OfflineEventsDto> offlineCatchup;
  bool operator==(const TranscriptState&) const = default;
};

struct InteractionState {
  SharedList<ChoiceDto> choices;
  bool choiceAllowFreeform = true;
  std::optional<std::string> choiceQuestion;
  std::optional<std::string> choiceHint;
  std::optional<std::string> selectedChoiceId;  // the choice whose turn is being submitted
  bool turnInFlight = false;
  bool pendingRetry = false;  // a parked turn waits in the outbox for the player's retry
  bool canContinue = false;
  bool decisionRequired = false;
  std::optional<std::string> sceneStopReason;
  bool operator==(const InteractionState&) const = default;
};

// Narration, music, ambience and effects of the current scene.
struct TurnAudio {
  SharedList<VoicePlaybackLine> voiceLines;  // in speaking order
  std::optional<std::string> musicUrl;
  std::string musicMood = "neutral";
  std::optional<std::string> ambienceUrl;
  SharedList<std::string> sfxUrls;
  std::optional<std::string> sceneImageUrl;
  std::optional<std::string> videoUrl;
  std::int32_t version = 0;  // each newly built value carries the previous one plus one
  bool operator==(const TurnAudio&) const = default;
};

struct MediaState {
  TurnAudio turnAudio;
  SharedValue<CinematicScene> scene;  // the stage of the current scene
  bool operator==(const MediaState&) const = default;
};

struct ProgressionState {
  std::optional<double> progressPercent;
  std::optional<std::string> progressLabel;
  SharedList<std::string> journal;
  std::optional<std::string> cliffhanger;
  bool storyComplete = false;  // no further turn is possible
  std::optional<core::model::StoryOutcomeDto> storyOutcome;
  std::optional<core::model::WorldClockDto> worldClock;
  std::optional<core::model::TravelDto> travel;
  bool showReferralHint = false;
  bool operator==(const ProgressionState&) const = default;
};

struct SessionLifecycleState {
  bool loading = true;
  std::optional<AppError> error;  // shown now; dismissable
  bool offline = false;
  bool loadFailed = false;
  std::optional<AppError> loadError;  // stays while loadFailed holds, also when error is dismissed
  bool loadRefused = false;
  std::optional<std::string> sessionStatus;  // as the server reports it; none until a load read it
  bool operator==(const SessionLifecycleState&) const = default;
};

struct SessionUiState {
  TranscriptState transcript;
  InteractionState interaction;
  MediaState media;
  ProgressionState progression;
  SessionLifecycleState lifecycle;
  StoryPlaybackState playback;

  // Whether the session can take a turn now: its status is exactly "active" and it is
  // neither loading, offline, failed to load nor complete. In-flight turns and empty
  // input are the turn coordinator's to check.
  bool canSubmitDisclosedTurn() const;

  bool operator==(const SessionUiState&) const = default;
};

// The outcome of reconciling a session after the app returns to the foreground.
enum class ForegroundReconcileResult { UNCHANGED, UPDATED, FAILED, SKIPPED };

}  // namespace talvora::feature::session
