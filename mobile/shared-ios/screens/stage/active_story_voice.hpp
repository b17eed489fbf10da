#pragma once
// The narration line of the cue on screen: the story voice plays it, and the player asks
// to replay it.

#include <optional>

#include "core/model/voice_playback.hpp"
#include "feature/session/engine/session_ui_state.hpp"

namespace talvora::shared::ios {

// The first voice line whose block is the active cue's block; failing that, the line at
// the cue's block index when there is one; nothing without an active cue.
std::optional<core::model::VoicePlaybackLine> activeStoryVoice(const feature::session::SessionUiState& state);

}  // namespace talvora::shared::ios
