/*
 * Builds each new session state or engine record as a changed copy of the old one, so a function
 * can be run again on a newer value without side effects. Two flags carry the phase of a turn:
 * turnInFlight alone is a live turn, turnInFlight with pendingRetry is a parked one, and neither
 * means idle. Streamed fragments and manifests are taken only in the live phase, and the functions
 * that start, hold or end a turn also empty the provisional blocks. Where nothing applies, the old
 * state is returned, which the holder does not announce.
 */
#include "feature/session/engine/session_transitions.hpp"

#include <algorithm>
#include <utility>

#include "feature/session/engine/blank_text.hpp"
#include "feature/session/engine/session_loader.hpp"
#include "feature/session/engine/turn_echo.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "platform/text/utf16.hpp"

namespace talvora::feature::session {
namespace {

// The empty stage: no layers, portraits, hotspots, dialogue or procedural stage, version 0.
const SharedValue<CinematicScene>& emptyStage() {
  // Built once on first use and handed out by reference afterwards.
  static const SharedValue<CinematicScene> stage{CinematicScene{}};
  return stage;
}

// Removes every entry with this key; a key that matches nothing leaves the entries as they were.
SharedList<TranscriptEntry> withoutKey(const SharedList<TranscriptEntry>& entries, const std::string& key) {
  return entries.without([&key](const TranscriptEntry& e) { return e.key() == key; });
}

using platform::json::JsonElement;
using platform::json::JsonObject;

constexpr std::string_view kVisualMember = "_visual";
constexpr std::string_view kManifestMember = "procedural_manifest";

// Tells a live turn from a parked one: turnHeld with parked set raises both flags, so fragments
// that arrive late for a parked turn are dropped.
bool takesPreview(const SessionUiState& state) {
  return state.interaction.turnInFlight && !state.interaction.pendingRetry;
}

// A copy of the object without one member, or with it set (kept in its place, or last).
JsonObject withMember(const JsonElement& object, std::string_view key, const std::optional<JsonElement>& value) {
  // One place more than the object has, for a member that is added at the end.
  std::vector<std::pair<std::string, JsonElement>> members;
  members.reserve(object.size() + 1);
  for (const auto& member : object.members()) {
    if (member.key != key)
      members.emplace_back(std::string(member.key), member.value);
    else if (value)
      members.emplace_back(std::string(member.key), *value);
  }
  // Only for a key the loop did not meet; otherwise the member would stand in the object twice.
  // Setting b in {a, b, c} keeps the order a, b, c, while setting d gives a, b, c, d.
  if (value && !object.contains(key)) members.emplace_back(std::string(key), *value);
  return JsonObject(members);
}

}  // namespace

// Only the lifecycle part is reset. The transcript, the choices and a turn in flight stay while
// the load runs, and so does storyComplete, which belongs to the progression.
SessionUiState loadStarted(const SessionUiState& s) {
  SessionUiState next = s;
  next.lifecycle.loading = true;
  next.lifecycle.error.reset();
  next.lifecycle.loadFailed = false;
  next.lifecycle.loadError.reset();
  next.lifecycle.loadRefused = false;
  next.lifecycle.sessionStatus.reset();
  return next;
}

// Any status other than "completed" leaves the completion flag and the outcome alone. With
// "completed" the outcome is written as read, so an empty one replaces an earlier one.
SessionUiState sessionStatusRead(const SessionUiState& s, const std::string& status,
                                 const std::optional<core::model::StoryOutcomeDto>& outcome) {
  SessionUiState next = s;
  next.lifecycle.sessionStatus = status;
  if (status == "completed") {
    next.progression.storyComplete = true;  // sticky: a load never sets it back
    next.progression.storyOutcome = outcome;
  }
  return next;
}

SessionUiState loadEnded(const SessionUiState& s) {
  SessionUiState next = s;
  next.lifecycle.loading = false;
  return next;
}

// Replaces the transcript and everything that depends on the latest beat. Parts the beat lacks
// fall back to defaults instead of keeping values from the page before, except the playback, which
// stays as it was when there is no scene.
SessionUiState pageShown(const SessionUiState& s, const TurnResultReducer& reducer, const LoadedPage& page) {
  SessionUiState next = s;
  next.lifecycle.loading = false;
  next.transcript.entries = page.entries;
  const auto& meta = page.choiceMeta;
  const auto& scene = page.beatScene;
  InteractionState& i = next.interaction;
  i.choices = meta ? SharedList<ChoiceDto>(meta->choices) : SharedList<ChoiceDto>{};
  // The order of this test matters: without meta the choices are empty, so meta is not read. It
  // also means that a beat with no choices always allows free text, whatever its meta says.
  i.choiceAllowFreeform = i.choices.empty() || meta->allowFreeform;
  i.choiceQuestion = meta ? unlessBlank(meta->question) : std::nullopt;
  i.choiceHint = meta ? unlessBlank(meta->hint) : std::nullopt;
  // A missing scene gives false here and on the next line, and no stop reason.
  i.canContinue = scene && scene->interaction.canContinue;
  i.decisionRequired = scene && scene->interaction.decisionRequired;
  i.sceneStopReason = scene ? scene->interaction.stopReason : std::nullopt;
  if (page.cinematic) {
    next.media.turnAudio = reducer.audio(page.cinematic, s.media.turnAudio);
    next.media.scene = parseCinematicScene(page.cinematic, s.media.scene);
  } else {
    // All other audio fields return to their defaults, while the version still grows: from version
    // 4 the result is an empty audio of version 5, which differs from the old value even if that
    // was empty too.
    next.media.turnAudio = TurnAudio{.version = s.media.turnAudio.version + 1};
    next.media.scene = emptyStage();
  }
  // Already told: shown complete on its last cue.
  if (scene) next.playback = reducer.playback(s.playback, *scene, page.cinematic, false);
  return next;
}

// Unlike pageShown, this appends to the transcript instead of replacing it, and always clears the
// choices and allows free text.
SessionUiState storyOpened(const SessionUiState& s, const TurnResultReducer& reducer, const StoryOpening& opening) {
  SessionUiState next = s;
  const auto& scene = opening.scene;
  next.lifecycle.loading = false;
  if (opening.entry) next.transcript.entries = s.transcript.entries.appended(*opening.entry);
  InteractionState& i = next.interaction;
  i.choices = {};
  i.choiceAllowFreeform = true;
  i.choiceQuestion.reset();
  i.choiceHint.reset();
  i.canContinue = scene && scene->interaction.canContinue;
  i.decisionRequired = scene && scene->interaction.decisionRequired;
  i.sceneStopReason = scene ? scene->interaction.stopReason : std::nullopt;
  next.media.turnAudio = reducer.audio(opening.cinematic, s.media.turnAudio);
  next.media.scene = parseCinematicScene(opening.cinematic, s.media.scene);
  // The last argument is true here and false for a loaded page: this scene has not been told yet.
  if (scene) next.playback = reducer.playback(s.playback, *scene, opening.cinematic, true);
  return next;
}

// Changes only what is shown; the record's online flag is set separately by connectivitySet.
SessionUiState offlineMarked(const SessionUiState& s, bool offline) {
  SessionUiState next = s;
  next.lifecycle.offline = offline;
  return next;
}

// The error is stored twice because the two copies end differently: errorDismissed clears error,
// while loadError stays until the next loadStarted. The transcript already shown is not touched.
SessionUiState loadFailed(const SessionUiState& s, const AppError& error, bool refused) {
  SessionUiState next = s;
  next.lifecycle.loading = false;
  next.lifecycle.error = error;
  next.lifecycle.loadFailed = true;
  next.lifecycle.loadError = error;
  next.lifecycle.loadRefused = refused;
  return next;
}

SessionUiState cachedPageShown(const SessionUiState& s, const TurnResultReducer& reducer,
                               const SharedList<TranscriptEntry>& entries, const std::optional<AppError>& error) {
  const StorySceneDto* lastScene = nullptr;
  // Each later scene overwrites the pointer, so it ends on the last one, or stays null when the
  // cached entries hold no scene; the playback is then left alone.
  for (const TranscriptEntry& e : entries) {
    if (const auto* scene = std::get_if<TranscriptEntry::Scene>(&e)) lastScene = &scene->scene;
  }
  SessionUiState next = s;
  next.lifecycle.loading = false;
  // Assigned even when empty, so an error from before does not remain beside the cached copy.
  next.lifecycle.error = error;
  next.lifecycle.offline = true;
  next.transcript.entries = entries;
  if (lastScene) next.playback = reducer.playback(s.playback, *lastScene, std::nullopt, false);
  return next;
}

// The echo is built with the choices currently shown, so it depends on the state at the time of
// the call. A request that yields no echo leaves the state unchanged.
SessionUiState storedEchoAppended(const SessionUiState& s, const std::string& key,
                                  const core::model::TurnRequestDto& request) {
  const std::optional<TranscriptEntry> echo = storedTurnEcho(key, request, s.interaction.choices);
  if (!echo) return s;
  SessionUiState next = s;
  next.transcript.entries = s.transcript.entries.appended(*echo);
  return next;
}

SessionUiState entryRemoved(const SessionUiState& s, const std::string& key) {
  SessionUiState next = s;
  next.transcript.entries = withoutKey(s.transcript.entries, key);
  return next;
}

SessionUiState parkedShown(const SessionUiState& s, const std::vector<std::string>& keys,
                           const std::vector<core::model::TurnRequestDto>& parked,
                           const std::optional<AppError>& error) {
  // In flight without pendingRetry means a live turn, which must keep its flags and its preview.
  if (s.interaction.turnInFlight && !s.interaction.pendingRetry) return s;
  SessionUiState next = s;
  if (parked.empty()) {
    // After the check above, this leaves only the idle state, where there is nothing to clear. A
    // parked state goes on and is released.
    if (!s.interaction.turnInFlight && !s.interaction.pendingRetry) return s;
    // The load resolved every parked turn: nothing is in flight and nothing waits.
    next.interaction.turnInFlight = false;
    next.interaction.pendingRetry = false;
    next.interaction.selectedChoiceId.reset();
    next.transcript.provisionalSceneBlocks = {};
    return next;
  }
  // Keys and turns are paired by position up to the shorter list: with 3 turns and 2 keys, the
  // third turn gets no echo but still counts as parked.
  for (std::size_t i = 0; i < parked.size() && i < keys.size(); ++i) {
    if (auto echo = storedTurnEcho(keys[i], parked[i], s.interaction.choices)) {
      // Appends to next, not to s, so that the echoes of several turns add up in their stored
      // order.
      next.transcript.entries = next.transcript.entries.appended(*echo);
    }
  }
  next.interaction.turnInFlight = true;
  next.interaction.pendingRetry = true;
  // Without a new error the one already shown stays, unlike in cachedPageShown.
  if (error) next.lifecycle.error = *error;
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

SessionUiState errorShown(const SessionUiState& s, const AppError& error) {
  SessionUiState next = s;
  next.lifecycle.error = error;
  return next;
}

// Sets the status text alone; the completion flag and the outcome are set by sessionStatusRead.
SessionUiState statusChanged(const SessionUiState& s, const std::string& status) {
  SessionUiState next = s;
  next.lifecycle.sessionStatus = status;
  return next;
}

// The caller passes the echo here and keeps its key in turn.echoKey, by which turnRefused and
// turnRolledBack find and remove it later.
SessionUiState turnStarted(const SessionUiState& s, const StartedTurn& turn, const std::optional<TranscriptEntry>& echo,
                           const std::optional<std::string>& selectedChoiceId) {
  SessionUiState next = s;
  InteractionState& i = next.interaction;
  // With a selected choice the list stays so that the choice can be marked in it; a free-text turn
  // empties it. Either way previousChoices keeps the list for a later restore.
  i.choices = selectedChoiceId ? turn.previousChoices : SharedList<ChoiceDto>{};
  i.selectedChoiceId = selectedChoiceId;
  i.turnInFlight = true;
  if (echo) next.transcript.entries = s.transcript.entries.appended(*echo);
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

// parked drives both flags together: true gives the parked phase, false the idle one. The echo,
// the choices and the selected choice stay in both cases.
SessionUiState turnHeld(const SessionUiState& s, const AppError& error, bool parked) {
  SessionUiState next = s;
  next.lifecycle.error = error;
  next.interaction.turnInFlight = parked;
  next.interaction.pendingRetry = parked;
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

// Example: a refusal that is not stale brings back the offered choices with none selected, so the
// player can choose again. A stale one empties the list, since those choices belong to a beat the
// session has left.
SessionUiState turnRefused(const SessionUiState& s, const StartedTurn& turn, const AppError& error, bool stale) {
  SessionUiState next = s;
  next.lifecycle.error = error;
  next.interaction.choices = stale ? SharedList<ChoiceDto>{} : turn.previousChoices;
  next.interaction.selectedChoiceId.reset();
  next.interaction.turnInFlight = false;
  if (turn.echoKey) next.transcript.entries = withoutKey(s.transcript.entries, *turn.echoKey);
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

// Differs from turnRefused in that the choices always come back, pendingRetry is cleared too, and
// the error shown is left as it is.
SessionUiState turnRolledBack(const SessionUiState& s, const StartedTurn& turn) {
  SessionUiState next = s;
  next.interaction.choices = turn.previousChoices;
  next.interaction.selectedChoiceId.reset();
  next.interaction.turnInFlight = false;
  next.interaction.pendingRetry = false;
  if (turn.echoKey) next.transcript.entries = withoutKey(s.transcript.entries, *turn.echoKey);
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

// Clearing pendingRetry makes the turn live again, so takesPreview accepts the fragments of the
// new attempt. The blocks are emptied first, or the new text would be added to that of the failed
// attempt.
SessionUiState retryStarted(const SessionUiState& s) {
  SessionUiState next = s;
  next.lifecycle.error.reset();
  next.interaction.turnInFlight = true;
  next.interaction.pendingRetry = false;
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

// pendingRetry is not touched here, as retryStarted has already cleared it. The choices and the
// error also stay.
SessionUiState retryEnded(const SessionUiState& s) {
  SessionUiState next = s;
  next.interaction.selectedChoiceId.reset();
  next.interaction.turnInFlight = false;
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

SessionUiState previewCleared(const SessionUiState& s) {
  if (s.transcript.provisionalSceneBlocks.empty()) return s;
  SessionUiState next = s;
  next.transcript.provisionalSceneBlocks = {};
  return next;
}

SessionUiState recapShown(const SessionUiState& s, const std::optional<std::string>& recap) {
  SessionUiState next = s;
  next.transcript.recap = recap;
  return next;
}

// A zero is shown only once an event has been reached: percentage 0 at event 0 keeps the old
// value, while percentage 0 at event 1 sets 0. The label is judged on its own, so either can
// change without the other.
SessionUiState progressShown(const SessionUiState& s, const core::model::ProgressDto& progress) {
  SessionUiState next = s;
  if (progress.percentage > 0 || progress.currentEvent >= 1) next.progression.progressPercent = progress.percentage;
  if (!isBlankText(progress.chapterLabel)) next.progression.progressLabel = progress.chapterLabel;
  return next;
}

// Each part is written only when present, so a missing clock does not erase the one on show.
SessionUiState catchupShown(const SessionUiState& s, const std::optional<core::model::OfflineEventsDto>& catchup,
                            const std::optional<core::model::WorldClockDto>& clock) {
  SessionUiState next = s;
  if (catchup) next.transcript.offlineCatchup = catchup;
  if (clock) next.progression.worldClock = clock;
  return next;
}

SessionUiState worldClockShown(const SessionUiState& s, const core::model::WorldClockDto& clock) {
  SessionUiState next = s;
  next.progression.worldClock = clock;
  return next;
}

SessionUiState travelShown(const SessionUiState& s, const core::model::TravelDto& travel) {
  SessionUiState next = s;
  next.progression.travel = travel;
  return next;
}

SessionUiState playbackSet(const SessionUiState& s, const StoryPlaybackState& playback) {
  SessionUiState next = s;
  next.playback = playback;
  return next;
}

// The playback is moved out of the local copy and replaced by the result; s keeps its own.
SessionUiState playbackReduced(const SessionUiState& s, const StoryPlaybackAction& action) {
  SessionUiState next = s;
  next.playback = StoryPlaybackReducer::reduce(std::move(next.playback), action);
  return next;
}

SessionUiState playbackPreferencesSet(const SessionUiState& s, const StoryPlaybackPreferences& preferences) {
  SessionUiState next = s;
  next.playback =
      StoryPlaybackReducer::reduce(std::move(next.playback), StoryPlaybackAction::SetSpeed{preferences.speed});
  // Works on the result of the speed change above, so both preferences end up in one published
  // state.
  next.playback =
      StoryPlaybackReducer::reduce(std::move(next.playback), StoryPlaybackAction::SetMode{preferences.mode});
  return next;
}

SessionUiState errorDismissed(const SessionUiState& s) {
  SessionUiState next = s;
  next.lifecycle.error.reset();
  return next;
}

SessionUiState recapDismissed(const SessionUiState& s) {
  SessionUiState next = s;
  next.transcript.recap.reset();
  return next;
}

SessionUiState catchupDismissed(const SessionUiState& s) {
  SessionUiState next = s;
  next.transcript.offlineCatchup.reset();
  return next;
}

// Hides the hint only. The record's referralHintUsed stays set and is passed to the reducer with
// every later valid answer.
SessionUiState referralHintDismissed(const SessionUiState& s) {
  SessionUiState next = s;
  next.progression.showReferralHint = false;
  return next;
}

// First decides how much of the fragment fits, then adds that piece to a copy of the blocks. Once
// the budget is used up, further fragments leave the state unchanged, and the text already shown
// stays.
SessionUiState appendFragment(const SessionUiState& state, const core::network::TurnStreamDelta& fragment) {
  if (!takesPreview(state)) return state;
  const auto& blocks = state.transcript.provisionalSceneBlocks;
  std::string piece;
  // No text has more UTF-16 units than UTF-8 bytes: within the budget in bytes, the
  // fragment fits whole and nothing needs counting.
  std::size_t bytes = fragment.text.size();
  // The budget covers all blocks together, so their sizes are added to the fragment's. The exact
  // count below is needed only when this cheap upper bound exceeds it.
  for (const auto& block : blocks) bytes += block.text.size();
  if (bytes <= kProvisionalTextBudget) {
    piece = fragment.text;
  } else {
    std::size_t shown = 0;
    for (const auto& block : blocks) shown += platform::text::utf16Length(block.text);
    // Also guards the subtraction below, which is unsigned and would wrap to a huge number if
    // shown were larger than the budget.
    if (shown >= kProvisionalTextBudget) return state;
    // The cut backs off to a code-point boundary: a pair that does not fit is left out whole.
    piece = platform::text::takeUtf16(fragment.text, kProvisionalTextBudget - shown);
    // With one unit left and a surrogate pair first in the fragment, nothing fits, and no block
    // without text is opened. With 262140 units shown, a plain fragment of 10 units gives 4.
    if (piece.empty()) return state;
  }

  std::vector<ProvisionalSceneBlock> next;
  next.reserve(blocks.size() + 1);
  bool extended = false;
  for (const auto& block : blocks) {
    next.push_back(block);
    if (block.index == fragment.blockIndex) {
      // Only the text grows; the other fields of the block keep what its first fragment gave.
      next.back().text += piece;
      extended = true;
    }
  }
  if (!extended) {
    ProvisionalSceneBlock block{.index = fragment.blockIndex,
                                .blockId = fragment.blockId,
                                .type = fragment.type,
                                .text = std::move(piece),
                                .speaker = fragment.speaker,
                                .speakerId = fragment.speakerId,
                                .emotion = fragment.emotion};
    // Relies on the blocks being sorted by index, and keeps them so: with blocks 0, 2 and 5, a
    // fragment of index 3 goes between 2 and 5, even if it arrives last.
    next.insert(std::upper_bound(next.begin(), next.end(), block.index,
                                 [](std::int32_t index, const ProvisionalSceneBlock& b) { return index < b.index; }),
                std::move(block));
  }
  SessionUiState out = state;
  out.transcript.provisionalSceneBlocks = std::move(next);
  return out;
}

// The phase is checked again here, on the state being changed, so a manifest for a turn that has
// since been parked or ended does not replace the stage.
SessionUiState applyVisualManifest(const SessionUiState& state, const std::optional<JsonObject>& cinematicVisual,
                                   const JsonObject& bareManifest, const ProceduralScene& procedural) {
  if (!takesPreview(state)) return state;
  const CinematicScene& current = state.media.scene;
  CinematicScene scene;
  if (!cinematicVisual) {
    // Starts from the current stage, so whatever the manifest does not cover stays. Lighting and
    // weather are copied out of the procedural stage as well, to keep the two in agreement.
    scene = current;
    scene.lighting = procedural.lighting;
    scene.weather = procedural.weather;
    scene.procedural = procedural;
    scene.version = nextVersion(current.version);
  } else {
    // The manifest goes inside the visual, replacing one already there, and the visual is wrapped
    // as a cinematic object, the form that parseCinematicScene also gets from loaded pages.
    const JsonObject visual = withMember(*cinematicVisual, kManifestMember, bareManifest);
    const JsonObject cinematic({{"visual", visual}});
    scene = parseCinematicScene(cinematic, current);
  }
  SessionUiState out = state;
  out.media.scene = std::move(scene);
  return out;
}

SessionUiState visualManifestStreamed(const SessionUiState& s, const JsonObject& manifest) {
  std::optional<JsonObject> visual;
  // A "_visual" member that is not an object counts as absent, yet it is still removed from the
  // manifest below.
  if (const auto member = manifest.find(kVisualMember); member && member->isObject()) visual = JsonObject(*member);
  const JsonObject bare = withMember(manifest, kVisualMember, std::nullopt);
  const std::optional<ProceduralScene> procedural = parseProceduralScene(bare, std::nullopt);
  // The procedural part decides for both: when it does not parse, a usable "_visual" is not shown
  // either.
  if (!procedural) return s;
  return applyVisualManifest(s, visual, bare, *procedural);
}

// Computes state and record together so that the holder can store both in one step. A missing key
// is treated like a breach, since an accepted scene needs one for its entry.
EngineStep answerApplied(const SessionUiState& s, const EngineRecord& r, const TurnResultReducer& reducer,
                         const core::model::TurnResultDto& result, const std::exception_ptr& breach,
                         const std::optional<std::string>& key) {
  const TurnResultReducer::Result outcome =
      breach || !key ? reducer.invalid(s, breach) : reducer.answered(s, result, *key, r.referralHintUsed);
  EngineStep next{.state = outcome.state, .record = r, .accepted = outcome.accepted};
  // Set before the acceptance check and never set back to false here, so a consumed hint stays
  // consumed.
  if (outcome.referralHintConsumed) next.record.referralHintUsed = true;
  // A rejected answer keeps the head, the shown messages and an owed reconcile as they were.
  if (!outcome.accepted) return next;
  // A blank head leaves both the earlier head and its known flag in place.
  if (!isBlankText(result.turnHead)) {
    next.record.lastTurnHead = result.turnHead;
    next.record.turnHeadKnown = true;
  }
  if (auto id = turnMessageId(result)) next.record.shownMessageIds.insert(std::move(*id));
  next.record.needsReconcile = false;
  return next;
}

// An empty head is also marked as known, which tells a session read without a head from one whose
// head was never read.
EngineRecord turnHeadRead(const EngineRecord& r, const std::optional<std::string>& head) {
  EngineRecord next = r;
  next.lastTurnHead = head;
  next.turnHeadKnown = true;
  return next;
}

// With {a, b} on record and {b, c} given, replacing yields {b, c}; otherwise the result is {a, b,
// c}, with b held once.
EngineRecord messagesShown(const EngineRecord& r, const std::set<std::string>& ids, bool replacing) {
  EngineRecord next = r;
  if (replacing) {
    next.shownMessageIds = ids;
  } else {
    next.shownMessageIds.insert(ids.begin(), ids.end());
  }
  return next;
}

EngineRecord cachedTranscriptMarked(const EngineRecord& r, bool shown) {
  EngineRecord next = r;
  next.cachedTranscriptShown = shown;
  return next;
}

// Coming back online does not clear an owed reconcile; that takes reconcileOwed or an accepted
// answer.
EngineRecord connectivitySet(const EngineRecord& r, bool online) {
  EngineRecord next = r;
  next.online = online;
  return next;
}

EngineRecord reconcileOwed(const EngineRecord& r, bool owed) {
  EngineRecord next = r;
  next.needsReconcile = owed;
  return next;
}

}  // namespace talvora::feature::session
