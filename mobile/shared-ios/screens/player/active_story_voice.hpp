#pragma once
// The narration line of the cue on stage: the line of the cue's block, so that the cues of
// one block share one line.

#include <optional>

#include "feature/session/engine/session_ui_state.hpp"

namespace talvora::shared::ios {

// The first line with the active cue's block id; else the line at the cue's block index
// when it is in range; none without an active cue.
std::optional<core::model::VoicePlaybackLine> activeStoryVoice(const feature::session::SessionUiState& state);

}  // namespace talvora::shared::ios
