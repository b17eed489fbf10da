#pragma once
// The narration voice of the player: the sheet of its controls (switch, volume, pause and
// replay) and the invisible voice that plays the current line with the listener's
// authorization and reports its start and end to the playback.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "feature/session/engine/session_player_controller.hpp"
#include "feature/session/playback/narration_preferences.hpp"
#include "platform/media/story_voice.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;
using platform::media::StoryVoiceReplayRequest;

// Narration and its voice are both switched on.
bool voiceOn(const feature::session::NarrationPreferences& preferences);
// Whether the voice sounds: the scene still plays, the story is neither paused nor behind
// the transcript, and the listener has the voice on and not paused.
bool storyVoicePlaying(const feature::session::StoryPlaybackState& playback,
                       const feature::session::NarrationPreferences& preferences, bool voicePaused);

void IosNarrationControlsSheet(const feature::session::NarrationPreferences& preferences, bool voiceControlsEnabled,
                               bool voicePaused, bool replayEnabled, std::function<void()> onToggleVoice,
                               std::function<void(float)> onVolumeChange, std::function<void()> onVolumeChangeFinished,
                               std::function<void()> onTogglePause, std::function<void()> onReplay,
                               std::function<void()> onDismiss, Loc loc = Loc::current());

// Shows nothing. The authorization is asked once per line (and per controller) and sent
// only to the API's own origin; a line that changed while it was asked plays nothing.
void AuthorizedStoryVoice(const std::shared_ptr<feature::session::SessionPlayerController>& controller,
                          const feature::session::SessionUiState& state,
                          const feature::session::NarrationPreferences& preferences, bool voicePaused,
                          const std::optional<StoryVoiceReplayRequest>& replayRequest,
                          std::function<void(std::int64_t)> onReplayHandled, Loc loc = Loc::current());

}  // namespace talvora::shared::ios
