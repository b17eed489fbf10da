/*
 * Runs the player: it obtains a controller for the route's session, observes its state and
 * composes the header, stage, turn controls, voice and narration sheet from it. User input goes
 * through PlayerActions, which calls the controller or launches its operations in the screen's
 * scope; their results come back through the observed state, and failures through a local flag.
 * Effects keyed by the controller open the session, follow foreground and background, feed frame
 * time to the playback and save the position. Narration settings must be loaded before a change to
 * them is applied to the playback or saved.
 */
#include "mobile/shared-ios/screens/player/player_screen.hpp"

#include <memory>
#include <optional>
#include <tuple>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/player/narration_controls.hpp"
#include "mobile/shared-ios/screens/player/player_turn_controls.hpp"
#include "mobile/shared-ios/screens/player/transcript/story_transcript_sheet.hpp"
#include "mobile/shared-ios/screens/stage/active_story_voice.hpp"
#include "mobile/shared-ios/screens/stage/ios_player_content_padding.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/async/capture.hpp"
#include "platform/async/time.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/collect_as_state.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

namespace async = ::talvora::platform::async;
using feature::session::NarrationPreferences;
using feature::session::SessionPlayerController;
using feature::session::SessionUiState;
using feature::session::StoryPlaybackMode;
using feature::session::StoryPlaybackPreferences;
using resources::Res;
using ui::operator""_dp;

// Used until the listener's settings arrive. With enabled false the voice stays silent in the
// meantime.
NarrationPreferences defaultPlayerNarrationPreferences() {
  return NarrationPreferences{.enabled = false,
                              .voiceEnabled = true,
                              .musicEnabled = true,
                              .ambienceEnabled = true,
                              .voiceVolume = 0.8f,
                              .voiceSpeed = 1.0f,
                              .storyPlaybackSpeed = 1.0f,
                              .storyPlaybackMode = StoryPlaybackMode::AdaptiveAuto};
}

// The server's own message wins if it has visible text; an error of another kind, or a blank
// message, gives the generic text.
std::string playerErrorText(const core::common::AppError& error, const std::string& genericText) {
  if (const auto* api = error.api(); api && !isBlankInput(api->message)) return api->message;
  return genericText;
}

namespace {

using ControllerPtr = std::shared_ptr<SessionPlayerController>;

// What the screen keeps for one controller; a new controller starts it over.
struct PlayerLocalState {
  // These are handles: a copy of the struct refers to the same states, which is why the actions
  // and coroutines can hold copies and still change what the screen shows.
  ui::MutableState<NarrationPreferences> preferences = ui::mutableStateOf(defaultPlayerNarrationPreferences());
  // Set by openSession alone. While it is false, updateNarrationPreferences does nothing, so the
  // defaults cannot overwrite the stored settings.
  ui::MutableState<bool> preferencesLoaded = ui::mutableStateOf(false);
  ui::MutableState<bool> voicePaused = ui::mutableStateOf(false);
  ui::MutableState<bool> narrationControlsOpen = ui::mutableStateOf(false);
  // Rises by one per request, so that replaying the same block twice gives two distinct requests.
  ui::MutableState<std::int64_t> replaySequence = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<std::optional<StoryVoiceReplayRequest>> replayRequest =
      ui::mutableStateOf(std::optional<StoryVoiceReplayRequest>());
  // An operation of the session failed in a way its state does not show.
  ui::MutableState<bool> actionFailed = ui::mutableStateOf(false);
};

// Runs an operation of the session for the screen. The engine shows in its state what the
// reader must see; an ordinary failure it let through is marked for the screen to show
// rather than lost. A cancellation passes. The controller stays alive while it runs.
template <class T>
async::Task<void> reportFailure(ControllerPtr keep, async::Task<T> operation, ui::MutableState<bool> failed) {
  (void)keep;
  const auto outcome = co_await async::capture(std::move(operation));
  // Sets the flag and does not clear it: a success must not hide the failure of another operation.
  // Clearing is left to start and submitText.
  if (!outcome.succeeded()) failed.setValue(true);
}

// The time between display frames goes to the playback; the first frame of a run only
// records its time. The frame times are the clock's own, whatever their origin.
async::Task<void> runFrameLoop(ControllerPtr controller) {
  // With frames at 1000, 1016 and 1033 ms the playback is advanced by 16 and then by 17; nothing
  // is sent for the first.
  std::optional<std::int64_t> lastFrameMs;
  while (controller->state().value().playback.playing) {
    const std::int64_t frameMs = co_await ui::awaitFrameMillis();
    if (lastFrameMs) controller->advanceStoryPlayback(frameMs - *lastFrameMs);
    lastFrameMs = frameMs;
  }
}

constexpr std::int64_t kCheckpointDebounceMs = 750;

// Behind the stage's own parameters: the screen's side of its controls.
struct PlayerActions {
  ControllerPtr controller;
  AppSession* session;
  PlayerLocalState local;
  ui::MutableState<std::string> typedText;
  ui::CoroutineScope scope;

  template <class T>
  void start(async::Task<T> operation) const {
    // The old failure is cleared first, so its text goes away while the new attempt runs. The
    // method is const, so the flag is changed through a copy of its handle.
    auto failed = local.actionFailed;
    failed.setValue(false);
    scope.launch(reportFailure(controller, std::move(operation), failed));
  }

  // Takes a change to the screen, the playback and the stored settings, in that order. They get
  // their values from the same normalized preferences, so that they agree.
  void updateNarrationPreferences(const NarrationPreferences& next) const {
    if (!local.preferencesLoaded.peek()) return;
    const NarrationPreferences normalized = next.normalized();
    auto preferences = local.preferences;
    preferences.setValue(normalized);
    controller->updateStoryPlaybackPreferences(
        StoryPlaybackPreferences{normalized.storyPlaybackSpeed, normalized.storyPlaybackMode});
    // Saving the narration preferences fails silently.
    scope.launch(async::ignoreFailure(session->saveNarrationPreferences(normalized)));
  }

  // Does not go through start, because the result of send decides whether the field is emptied.
  // The text is taken at the moment of the call.
  void submitText() const {
    std::string text = typedText.peek();
    auto field = typedText;
    auto failed = local.actionFailed;
    failed.setValue(false);
    scope.launch(sendTyped(controller, std::move(text), field, failed));
  }

  // Static, with what it needs as parameters: these live in the coroutine, so it does not depend
  // on the PlayerActions object that launched it.
  static async::Task<void> sendTyped(ControllerPtr controller, std::string text, ui::MutableState<std::string> field,
                                     ui::MutableState<bool> failed) {
    auto outcome = co_await async::capture(controller->send(std::move(text)));
    if (!outcome.succeeded()) failed.setValue(true);
    // A send that failed or answered false leaves the text in the field for another try.
    if (outcome.succeeded() && outcome.value()) field.setValue(std::string());
  }

  void requestReplay(const std::optional<core::model::VoicePlaybackLine>& line) const {
    if (!line) return;
    auto sequence = local.replaySequence;
    const std::int64_t id = sequence.peek() + 1;
    sequence.setValue(id);
    auto request = local.replayRequest;
    request.setValue(StoryVoiceReplayRequest{id, line->blockId});
  }

  // Late answers are told apart by id: the end of request 3 must not clear request 4.
  void replayHandled(std::int64_t id) const {
    auto request = local.replayRequest;
    if (request.peek() && request.peek()->id == id) request.setValue(std::nullopt);
  }

  void pauseStory() const {
    controller->pauseStoryPlayback();
    start(controller->persistStoryPlaybackCheckpoint());
  }

  // One control sets both speeds, so that the voice and the story keep pace; starting from the
  // current preferences leaves the other settings as they are.
  void speedChange(float speed) const {
    NarrationPreferences next = local.preferences.peek();
    next.voiceSpeed = speed;
    next.storyPlaybackSpeed = speed;
    updateNarrationPreferences(next);
  }

  void modeChange(StoryPlaybackMode mode) const {
    NarrationPreferences next = local.preferences.peek();
    next.storyPlaybackMode = mode;
    updateNarrationPreferences(next);
  }

  // wasOn: whether the voice was on in the sheet as last shown.
  void toggleVoice(bool wasOn) const {
    // Turning on sets both switches, since either may be the one that is off, and lifts a pause
    // that would keep the voice silent. Turning off clears voiceEnabled alone. From the defaults,
    // a first tap makes enabled true; a second makes voiceEnabled false and leaves enabled true.
    NarrationPreferences next = local.preferences.peek();
    if (!wasOn) {
      auto paused = local.voicePaused;
      paused.setValue(false);
      next.enabled = true;
      next.voiceEnabled = true;
    } else {
      next.voiceEnabled = false;
    }
    updateNarrationPreferences(next);
  }

  // Follows the drag in the local state alone; saving waits until the sheet reports the end of the
  // drag and the local preferences are passed to updateNarrationPreferences.
  void volumeChange(float volume) const {
    NarrationPreferences next = local.preferences.peek();
    next.voiceVolume = volume;
    auto preferences = local.preferences;
    preferences.setValue(next.normalized());
  }
};

// The opening: the session first, then the listener's narration settings. When these
// cannot be had the defaults stay and the settings are never saved.
async::Task<void> openSession(ControllerPtr controller, AppSession* session, PlayerLocalState local) {
  // A failed load is marked and the settings are fetched all the same, so that a later retry finds
  // them in place.
  if (!(co_await async::capture(controller->load())).succeeded()) local.actionFailed.setValue(true);
  auto outcome = co_await async::capture(session->narrationPreferences());
  if (!outcome.succeeded()) co_return;
  const NarrationPreferences preferences = std::move(outcome).value().normalized();
  // The values go in before the flag: the flag opens the controls, whose changes start from these
  // preferences.
  local.preferences.setValue(preferences);
  local.preferencesLoaded.setValue(true);
  controller->updateStoryPlaybackPreferences(
      StoryPlaybackPreferences{preferences.storyPlaybackSpeed, preferences.storyPlaybackMode});
}

async::Task<void> saveAfterDebounce(ControllerPtr controller, bool completed, ui::MutableState<bool> failed) {
  // A new cue replaces the effect this runs in and so its wait: leaving three cues after 300 ms
  // each and staying on a fourth saves once, 750 ms after reaching it.
  if (!completed) co_await async::delayMillis(kCheckpointDebounceMs);
  co_await reportFailure(controller, controller->persistStoryPlaybackCheckpoint(), failed);
}

void PlayerStage(const SessionUiState& state, const PlayerActions& actions, bool speedAndModeEnabled, bool audioOn,
                 const ui::Modifier& layout, std::function<void()> turnControls) {
  const ControllerPtr& c = actions.controller;
  IosStoryPlaybackStage(
      state, [actions] { actions.pauseStory(); }, [c] { c->resumeStoryPlayback(); }, [c] { c->previousStoryCue(); },
      [c] { c->nextStoryCue(); }, [actions](float speed) { actions.speedChange(speed); },
      [actions](StoryPlaybackMode mode) { actions.modeChange(mode); }, speedAndModeEnabled, speedAndModeEnabled,
      audioOn, [open = actions.local.narrationControlsOpen]() mutable { open.setValue(true); },
      [c] { c->openStoryTranscript(); }, [c] { c->closeStoryTranscript(); }, [c] { c->skipStoryScene(); }, layout,
      [](const SessionUiState& shown, const std::function<void()>& onDismiss) {
        IosStoryTranscriptSheet(shown, onDismiss);
      },
      std::move(turnControls));
}

}  // namespace

void PlayerScreen(const UiPlayerRoute& route, AppSession& session, std::int64_t foregroundCount,
                  std::int64_t backgroundCount, std::function<void()> onClose, std::function<void()> onReportBug,
                  Loc loc) {
  ui::Composer& composer = ui::currentComposer();
  composer.startGroup(ui::keyOf(loc));

  AppSession* const sessionPtr = &session;
  // A new session id or another AppSession gives a new controller, and what is remembered or
  // launched under its address then starts over.
  const ControllerPtr& controller = ui::remember(std::tuple(route.sessionId, sessionPtr), [&] {
    return ControllerPtr(session.playerController(route.sessionId));
  });
  SessionPlayerController* const identity = controller.get();
  const SessionUiState& state = ui::collectAsState(controller->state()).value();
  auto& typedText = ui::remember([] { return ui::mutableStateOf(std::string()); });
  const PlayerLocalState& local = ui::remember(identity, [] { return PlayerLocalState{}; });
  const ui::CoroutineScope& scope = ui::rememberCoroutineScope();
  const std::string genericErrorText = ui::stringResource(Res::string::error_generic());
  const PlayerActions actions{controller, sessionPtr, local, typedText, scope};

  const NarrationPreferences& preferences = local.preferences.value();
  const bool preferencesLoaded = local.preferencesLoaded.value();
  const bool voicePaused = local.voicePaused.value();
  const std::optional<StoryVoiceReplayRequest>& replayRequest = local.replayRequest.value();
  const feature::session::StoryCue* activeCue = state.playback.activeCue();
  // Copied out of the cue, because the effects keep their keys for comparison with later passes,
  // when this state may be gone.
  const std::optional<std::string> activeCueId = activeCue ? std::optional(activeCue->id) : std::nullopt;
  const std::optional<std::string> activeBlockId = activeCue ? std::optional(activeCue->blockId) : std::nullopt;
  const std::optional<core::model::VoicePlaybackLine> voiceLine = activeStoryVoice(state);
  const bool isVoiceOn = voiceOn(preferences);

  // 1. Opening.
  ui::LaunchedEffect(identity, [controller, sessionPtr, local]() -> async::Task<void> {
    co_await openSession(controller, sessionPtr, local);
  });
  // 2. Back in the foreground.
  ui::LaunchedEffect(std::tuple(identity, foregroundCount),
                     [controller, foregroundCount, failed = local.actionFailed]() -> async::Task<void> {
                       // The effect also runs when the screen enters, so a count of 0 must do
                       // nothing; from 1 on, a new count reconciles once.
                       if (foregroundCount >= 1)
                         co_await reportFailure(controller, controller->reconcileForeground(), failed);
                     });
  // 3. Into the background.
  ui::LaunchedEffect(std::tuple(identity, backgroundCount),
                     [controller, backgroundCount, failed = local.actionFailed]() -> async::Task<void> {
                       if (backgroundCount >= 1) {
                         // Saves at once, without the debounce, since the app may not run on for
                         // long in the background.
                         co_await reportFailure(controller, controller->persistStoryPlaybackCheckpoint(), failed);
                       }
                     });
  // 4. The frame clock, the playback's only timer.
  const bool playing = state.playback.playing;
  // A restart begins a fresh frame loop, so a pause does not count as played time: stopped at 5000
  // ms and resumed with frames at 9000 and 9016, the playback gets 16, not 4016.
  ui::LaunchedEffect(std::tuple(identity, playing, activeCueId), [controller, playing]() -> async::Task<void> {
    if (playing) co_await runFrameLoop(controller);
  });
  // 5. The position is saved once the reader has stayed on a cue, at once when the scene ends.
  const bool completed = state.playback.completed;
  ui::LaunchedEffect(
      std::tuple(identity, activeCueId, completed),
      [controller, hasCue = activeCue != nullptr, completed, failed = local.actionFailed]() -> async::Task<void> {
        if (hasCue) co_await saveAfterDebounce(controller, completed, failed);
      });
  // 6. A replay for a line that is no longer current is dropped.
  const std::optional<std::int64_t> replayId = replayRequest ? std::optional(replayRequest->id) : std::nullopt;
  ui::LaunchedEffect(std::tuple(activeBlockId, replayId),
                     [request = local.replayRequest, replayRequest, voiceLine]() mutable -> async::Task<void> {
                       // If a replay was asked for block A and the story has moved on to block B,
                       // the request would otherwise stay and could start when A comes back.
                       if (replayRequest && (!voiceLine || voiceLine->blockId != replayRequest->blockId))
                         request.setValue(std::nullopt);
                       co_return;
                     });

  // Composed outside the loading branch below, so that switching between spinner and stage does
  // not disturb the voice.
  AuthorizedStoryVoice(controller, state, preferences, voicePaused, replayRequest,
                       [actions](std::int64_t id) { actions.replayHandled(id); });

  // The screen's own ground, so that its texts read in both schemes whatever the host shows.
  ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] {
    ui::Column({.modifier = ui::Modifier().fillMaxSize().safeDrawingPadding(ui::WindowInsetsSides::vertical())}, [&] {
      IosPlayerHeader(route, state, onClose, onReportBug);
      const ui::Modifier stageLayout = ui::Modifier().weight(1).fillMaxWidth();
      // Below the picture and above the stage's bar, so that what a scene's end brings
      // moves no control from under the pointer.
      auto turnControls = [&] {
        if (state.lifecycle.error || local.actionFailed.value()) {
          ui::Text(
              state.lifecycle.error ? playerErrorText(*state.lifecycle.error, genericErrorText) : genericErrorText,
              {.modifier = iosPlayerHorizontalContentPadding(ui::Modifier()), .color = ui::theme::colorScheme().error});
        }
        if (state.lifecycle.loadFailed && !state.lifecycle.loadRefused) {
          ui::Button([actions] { actions.start(actions.controller->load()); },
                     {.modifier = iosPlayerHorizontalContentPadding(ui::Modifier())},
                     [] { ui::Text(ui::stringResource(Res::string::action_retry())); });
        }
        IosPlayerChoices(state, [actions](const core::model::ChoiceDto& choice) {
          actions.start(actions.controller->choose(choice));
        });
        IosPlayerActions(
            state, [actions] { actions.start(actions.controller->continueWatching(false)); },
            [actions] { actions.start(actions.controller->retryPending()); },
            [actions] { actions.start(actions.controller->resume()); },
            [actions] { actions.start(actions.controller->pause()); },
            [actions] { actions.start(actions.controller->end()); });
        IosPlayerComposer(
            state, typedText.value(), [typedText](const std::string& text) mutable { typedText.setValue(text); },
            [actions] { actions.submitText(); });
      };
      // The spinner takes the stage's modifier, so it fills the same space and the controls stay
      // below it.
      if (state.lifecycle.loading) {
        ui::Box(stageLayout, [] { Loading(); });
        turnControls();
      } else {
        // Speed and mode stay locked until the settings are loaded, as updateNarrationPreferences
        // would drop a change made earlier.
        PlayerStage(state, actions, preferencesLoaded, isVoiceOn && !voicePaused, stageLayout, turnControls);
      }
    });
  });

  // Replay needs a voice that is on and not paused, and a current line to repeat.
  if (local.narrationControlsOpen.value()) {
    IosNarrationControlsSheet(
        preferences, preferencesLoaded, voicePaused, isVoiceOn && !voicePaused && voiceLine.has_value(),
        [actions, isVoiceOn] { actions.toggleVoice(isVoiceOn); },
        [actions](float volume) { actions.volumeChange(volume); },
        [actions] { actions.updateNarrationPreferences(actions.local.preferences.peek()); },
        [paused = local.voicePaused]() mutable { paused.update([](bool p) { return !p; }); },
        [actions, voiceLine] { actions.requestReplay(voiceLine); },
        [open = local.narrationControlsOpen]() mutable { open.setValue(false); });
  }
  composer.endGroup();
}

}  // namespace talvora::shared::ios
