/*
 * Draws the sheet of voice controls and drives the story voice for the current line. The sheet
 * keeps no state: it shows the preferences it is given and reports touches through callbacks. The
 * voice side picks the active line, obtains an authorization for it in an effect where the URL
 * calls for one, and stores both together in remembered state. Storing them brings a new pass, in
 * which the line is handed to the platform player if it still matches; until then the player gets
 * no line.
 */
#include "mobile/shared-ios/screens/player/narration_controls.hpp"

#include <tuple>

#include "feature/session/engine/voice_origin.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/stage/active_story_voice.hpp"
#include "platform/async/capture.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::shared::ios {

namespace async = ::talvora::platform::async;
using core::model::VoicePlaybackLine;
using feature::session::NarrationPreferences;
using feature::session::SessionPlayerController;
using feature::session::SessionUiState;
using resources::Res;
using ui::operator""_dp;

// Both switches count: the player's starting preferences have voiceEnabled true but enabled false,
// so the voice is off.
bool voiceOn(const NarrationPreferences& preferences) { return preferences.enabled && preferences.voiceEnabled; }

// Decides about sounding, not about which line is loaded: a pause turns this false while the line
// and its authorization stay in place.
bool storyVoicePlaying(const feature::session::StoryPlaybackState& playback, const NarrationPreferences& preferences,
                       bool voicePaused) {
  return !playback.completed && !playback.paused && !playback.transcriptOpen && voiceOn(preferences) && !voicePaused;
}

void IosNarrationControlsSheet(const NarrationPreferences& preferences, bool voiceControlsEnabled, bool voicePaused,
                               bool replayEnabled, std::function<void()> onToggleVoice,
                               std::function<void(float)> onVolumeChange, std::function<void()> onVolumeChangeFinished,
                               std::function<void()> onTogglePause, std::function<void()> onReplay,
                               std::function<void()> onDismiss, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  // Keyed by the caller's location; the group must be closed by endGroup on the same pass, so no
  // return may come in between.
  c.startGroup(ui::keyOf(loc));
  ui::ModalBottomSheet(onDismiss, {.title = ui::stringResource(Res::string::session_audio_controls())}, [&] {
    ui::Column(
        {.modifier = ui::Modifier().fillMaxWidth().padding(20_dp, 12_dp),
         .verticalArrangement = ui::Arrangement::spacedBy(12_dp)},
        [&] {
          ui::Row({.modifier = ui::Modifier().fillMaxWidth(),
                   .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
                  [&] {
                    ui::Text(ui::stringResource(Res::string::session_audio_controls()),
                             {.modifier = ui::Modifier().weight(1), .style = ui::theme::typography().titleLarge});
                    ui::TextButton(onDismiss, [] { ui::Text(ui::stringResource(Res::string::auth_close())); });
                  });
          // Shows the two switches combined, so turning it on may mean setting both; the caller
          // decides what to change.
          ui::FilterChip(voiceOn(preferences), onToggleVoice, ui::stringResource(Res::string::session_audio_voice()),
                         {.enabled = voiceControlsEnabled});
          const std::string volumeLabel = ui::stringResource(Res::string::session_audio_voice_volume());
          ui::Text(volumeLabel, {.style = ui::theme::typography().labelLarge});
          // Movement and release are reported apart, so that the caller can follow the drag at
          // once and save when it ends.
          ui::Slider(preferences.voiceVolume, onVolumeChange,
                     {.modifier = ui::Modifier().fillMaxWidth().semantics(
                          [&](ui::SemanticsConfiguration& s) { ui::contentDescription(s, volumeLabel); }),
                      .enabled = voiceControlsEnabled,
                      .onValueChangeFinished = onVolumeChangeFinished});
          ui::Row({.modifier = ui::Modifier().fillMaxWidth(), .horizontalArrangement = ui::Arrangement::spacedBy(8_dp)},
                  [&] {
                    // Follows the voice switch rather than voiceControlsEnabled, as there is
                    // nothing to pause while the voice is off.
                    ui::TextButton(onTogglePause, {.enabled = voiceOn(preferences)}, [&] {
                      ui::Text(ui::stringResource(voicePaused ? Res::string::session_audio_resume()
                                                              : Res::string::session_audio_pause()));
                    });
                    // The type named: clang 14 also tries the braced list as the content callback.
                    ui::TextButton(onReplay, ui::ButtonParams{.enabled = replayEnabled},
                                   [] { ui::Text(ui::stringResource(Res::string::session_audio_replay())); });
                  });
        });
  });
  c.endGroup();
}

namespace {

// The line an authorization was obtained for, and the value to send with it.
struct AuthorizedLine {
  std::string blockId;
  std::string url;
  // Empty when the URL is not of the API's origin; the line is then played without one.
  std::optional<std::string> authorization;
  bool operator==(const AuthorizedLine&) const = default;
};

struct VoiceCallbacks {
  std::function<void(const std::string&)> started;
  std::function<void(const std::string&)> ended;
};

}  // namespace

void AuthorizedStoryVoice(const std::shared_ptr<SessionPlayerController>& controller, const SessionUiState& state,
                          const NarrationPreferences& preferences, bool voicePaused,
                          const std::optional<StoryVoiceReplayRequest>& replayRequest,
                          std::function<void(std::int64_t)> onReplayHandled, Loc loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  SessionPlayerController* const identity = controller.get();
  // Remembered per controller, so a line authorized for one session is not taken over by the next.
  auto& authorized = ui::remember(identity, [] { return ui::mutableStateOf(std::optional<AuthorizedLine>()); });
  const VoiceCallbacks& callbacks = ui::remember(identity, [&] {
    // Held weakly, so that the remembered callbacks do not keep the controller alive; once it is
    // gone they do nothing.
    std::weak_ptr<SessionPlayerController> weak = controller;
    return VoiceCallbacks{[weak](const std::string& blockId) {
                            if (auto c = weak.lock()) c->storyAudioStarted(blockId);
                          },
                          [weak](const std::string& blockId) {
                            if (auto c = weak.lock()) c->storyAudioEnded(blockId);
                          }};
  });

  const std::optional<VoicePlaybackLine> line = activeStoryVoice(state);
  const std::string lineBlockId = line ? line->blockId : std::string();
  const std::string lineUrl = line ? line->url : std::string();
  // Block id and URL form the key rather than the cue id, so moving between cues of one block does
  // not ask again.
  ui::LaunchedEffect(std::tuple(identity, lineBlockId, lineUrl),
                     [controller, authorized, line]() mutable -> async::Task<void> {
                       // Cleared before the wait, so that the former line's authorization is not
                       // left standing while the new one is fetched.
                       authorized.setValue(std::nullopt);
                       if (!line) co_return;
                       std::optional<std::string> value;
                       // The listener's credential goes to the API's own origin only.
                       const auto& apiBase = controller->publicMediaApiBaseUrl();
                       if (apiBase && feature::session::voiceUrlHasApiOrigin(line->url, *apiBase)) {
                         auto outcome = co_await async::capture(controller->currentVoiceAuthorization());
                         // A failed refresh leaves the line unplayed until the next line.
                         if (!outcome.succeeded()) co_return;
                         value = std::move(outcome).value();
                       }
                       // The state is read afresh because the story may have moved on during the
                       // wait: if block A was asked for and block B is now current, A's answer is
                       // dropped.
                       const auto current = activeStoryVoice(controller->state().value());
                       if (!current || current->blockId != line->blockId || current->url != line->url) co_return;
                       authorized.setValue(AuthorizedLine{line->blockId, line->url, std::move(value)});
                     });

  const std::optional<AuthorizedLine>& ready = authorized.value();
  // Matched by URL as well: a new URL for the same block waits for its own answer.
  const bool lineReady = line && ready && ready->blockId == line->blockId && ready->url == line->url;
  const std::optional<VoicePlaybackLine> toPlay = lineReady ? line : std::nullopt;
  // Called on passes without a ready line too, then with no line and no authorization. The speed
  // comes from the playback, the volume from the narration preferences.
  platform::media::PlatformStoryVoice(toPlay, lineReady ? ready->authorization : std::nullopt,
                                      storyVoicePlaying(state.playback, preferences, voicePaused),
                                      state.playback.preferences.speed, preferences.voiceVolume, replayRequest,
                                      std::move(onReplayHandled), callbacks.started, callbacks.ended);
  c.endGroup();
}

}  // namespace talvora::shared::ios
