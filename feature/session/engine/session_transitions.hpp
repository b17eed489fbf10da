#pragma once
// Every change that the engine's objects make to a session's state, as named pure
// functions from the old state (and what the change needs) to the new one. The objects
// decide which change to make and hand it, with its arguments, to
// SessionStateHolder::apply; none of them edits the state itself.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/offline_events.hpp"
#include "core/model/progress_records.hpp"
#include "core/model/story_outcome.hpp"
#include "core/model/travel_records.hpp"
#include "core/model/turn_choices.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "core/model/world_clock.hpp"
#include "core/network/turn_stream_delta.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/engine/turn_result_reducer.hpp"
#include "feature/session/playback/story_playback_action.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "feature/session/scene/procedural_scene.hpp"
#include "feature/session/story_scene_records.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

// ---- Loading

// A load begins: loading, with the previous load's outcome and the session status forgotten.
SessionUiState loadStarted(const SessionUiState& s);
// The status a load read; a completed session is complete for good, with the outcome read.
SessionUiState sessionStatusRead(const SessionUiState& s, const std::string& status,
                                 const std::optional<core::model::StoryOutcomeDto>& outcome);
// A load that found nothing new.
SessionUiState loadEnded(const SessionUiState& s);

// What a load read of a session with messages: the transcript, and its latest beat (the
// last storyteller or scene message) for the choices, the stage and the playback.
struct LoadedPage {
  SharedList<TranscriptEntry> entries;
  std::optional<core::model::ChoiceMetaDto> choiceMeta;  // of the beat
  std::optional<StorySceneDto> beatScene;
  std::optional<platform::json::JsonElement> cinematic;  // of the beat
};
// Without a cinematic object the audio moves on a version and the stage empties; the beat
// plays as already told, on its last cue.
SessionUiState pageShown(const SessionUiState& s, const TurnResultReducer& reducer, const LoadedPage& page);

// The opening of a session without messages; without an intro the transcript stays as it
// is and nothing can be continued.
struct StoryOpening {
  std::optional<TranscriptEntry> entry;
  std::optional<StorySceneDto> scene;
  std::optional<platform::json::JsonElement> cinematic;
};
// The opening plays from its first cue.
SessionUiState storyOpened(const SessionUiState& s, const TurnResultReducer& reducer, const StoryOpening& opening);

// Whether the session is shown as offline.
SessionUiState offlineMarked(const SessionUiState& s, bool offline);

// A failed load: shown as failed (refused when the server will not give the session).
SessionUiState loadFailed(const SessionUiState& s, const AppError& error, bool refused);
// The transcript cached on the device in place of a failed load, shown offline with the
// load's answer of the server (if any) as the error; playback rests on its last scene.
SessionUiState cachedPageShown(const SessionUiState& s, const TurnResultReducer& reducer,
                               const SharedList<TranscriptEntry>& entries, const std::optional<AppError>& error);

// The player's words of a stored turn, when the request has any.
SessionUiState storedEchoAppended(const SessionUiState& s, const std::string& key,
                                  const core::model::TurnRequestDto& request);
SessionUiState entryRemoved(const SessionUiState& s, const std::string& key);
// Turns still parked after a load: their echoes, in flight and waiting for the player's
// retry, with the error (if any); none, and no turn is in flight or waits. Unchanged
// while a live turn of this controller is under way: its own row is among them and the
// turn shows itself.
SessionUiState parkedShown(const SessionUiState& s, const std::vector<std::string>& keys,
                           const std::vector<core::model::TurnRequestDto>& parked,
                           const std::optional<AppError>& error);

// ---- Lifecycle

SessionUiState errorShown(const SessionUiState& s, const AppError& error);
SessionUiState statusChanged(const SessionUiState& s, const std::string& status);

// ---- Turns

// What a turn keeps from its start for its end.
struct StartedTurn {
  SharedList<ChoiceDto> previousChoices;  // offered when it started
  std::optional<std::string> echoKey;     // of its echo, when it has one
};
// A turn goes out: in flight with its echo; the choices stay only while the chosen one is
// marked.
SessionUiState turnStarted(const SessionUiState& s, const StartedTurn& turn, const std::optional<TranscriptEntry>& echo,
                           const std::optional<std::string>& selectedChoiceId);
// A turn that waits in the outbox (parked) or has ended, with its error shown.
SessionUiState turnHeld(const SessionUiState& s, const AppError& error, bool parked);
// A refused turn: its echo gone, the previous choices back unless the session moved on
// under it (stale), the error shown.
SessionUiState turnRefused(const SessionUiState& s, const StartedTurn& turn, const AppError& error, bool stale);
// A turn that never happened: the state before it, nothing parked.
SessionUiState turnRolledBack(const SessionUiState& s, const StartedTurn& turn);
// The parked turns are sent again.
SessionUiState retryStarted(const SessionUiState& s);
// A retry that nothing answered: no answer ends the turn, so this does.
SessionUiState retryEnded(const SessionUiState& s);
// A new attempt of the streamed answer starts from no preview.
SessionUiState previewCleared(const SessionUiState& s);

// An answered turn: accepted (its scene appended under key, the turn over) or, with a
// breach of the scene contract and no key, rejected with the error shown. An accepted one
// records its head (unless blank), its message as shown, the referral hint when it showed
// it, and that the session is up to date.
EngineStep answerApplied(const SessionUiState& s, const EngineRecord& r, const TurnResultReducer& reducer,
                         const core::model::TurnResultDto& result, const std::exception_ptr& breach,
                         const std::optional<std::string>& key);

// ---- The streamed preview, taken only while the turn is in flight and not parked,
// judged on the state each change is applied to

inline constexpr std::int32_t kMaxProvisionalBlockIndex = 63;
// UTF-16 code units over the texts of all provisional blocks together.
inline constexpr std::size_t kProvisionalTextBudget = 262144;

// Extends the block of the fragment's index (the first fragment of an index fixes its id,
// type, speaker and emotion) or adds it in index order, within the text budget, never
// splitting a surrogate pair.
SessionUiState appendFragment(const SessionUiState& state, const core::network::TurnStreamDelta& fragment);
// Puts the validated stage up: over the current stage without a cinematic visual, or as
// the parse of that visual with the manifest inside it.
SessionUiState applyVisualManifest(const SessionUiState& state,
                                   const std::optional<platform::json::JsonObject>& cinematicVisual,
                                   const platform::json::JsonObject& bareManifest, const ProceduralScene& procedural);
// A streamed manifest: its "_visual" object (if any) apart, the rest validated as the
// procedural stage and put up; an invalid one changes nothing.
SessionUiState visualManifestStreamed(const SessionUiState& state, const platform::json::JsonObject& manifest);

// ---- Supplements

// Written in every case: a failed recap clears the one from before.
SessionUiState recapShown(const SessionUiState& s, const std::optional<std::string>& recap);
// The percentage only once the story has begun; a blank label is none.
SessionUiState progressShown(const SessionUiState& s, const core::model::ProgressDto& progress);
SessionUiState catchupShown(const SessionUiState& s, const std::optional<core::model::OfflineEventsDto>& catchup,
                            const std::optional<core::model::WorldClockDto>& clock);
SessionUiState worldClockShown(const SessionUiState& s, const core::model::WorldClockDto& clock);
SessionUiState travelShown(const SessionUiState& s, const core::model::TravelDto& travel);

// ---- The player's own operations

SessionUiState playbackSet(const SessionUiState& s, const StoryPlaybackState& playback);
SessionUiState playbackReduced(const SessionUiState& s, const StoryPlaybackAction& action);
// The speed (snapped by the caller), then the mode.
SessionUiState playbackPreferencesSet(const SessionUiState& s, const StoryPlaybackPreferences& preferences);
// The load error stays.
SessionUiState errorDismissed(const SessionUiState& s);
SessionUiState recapDismissed(const SessionUiState& s);
SessionUiState catchupDismissed(const SessionUiState& s);
SessionUiState referralHintDismissed(const SessionUiState& s);

// ---- The engine's record

// The head a load read (or the opening's): known from now on.
EngineRecord turnHeadRead(const EngineRecord& r, const std::optional<std::string>& head);
// The messages of a transcript now shown: in place of those before (a new page, the
// device's copy) or beside them.
EngineRecord messagesShown(const EngineRecord& r, const std::set<std::string>& ids, bool replacing);
EngineRecord cachedTranscriptMarked(const EngineRecord& r, bool shown);
EngineRecord connectivitySet(const EngineRecord& r, bool online);
EngineRecord reconcileOwed(const EngineRecord& r, bool owed);

}  // namespace talvora::feature::session
