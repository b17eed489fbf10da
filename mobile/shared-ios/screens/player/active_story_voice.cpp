/*
 * Finds the voice line to play for the active cue, matching by block id first and by position as a
 * fallback.
 */
#include "mobile/shared-ios/screens/player/active_story_voice.hpp"

namespace talvora::shared::ios {

std::optional<core::model::VoicePlaybackLine> activeStoryVoice(const feature::session::SessionUiState& state) {
  const feature::session::StoryCue* cue = state.playback.activeCue();
  if (!cue) return std::nullopt;
  const auto& lines = state.media.turnAudio.voiceLines;
  for (const auto& line : lines) {
    if (line.blockId == cue->blockId) return line;
  }
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (cue->blockIndex < 0 || static_cast<std::size_t>(cue->blockIndex) >= lines.size()) return std::nullopt;
  return lines[static_cast<std::size_t>(cue->blockIndex)];
}

}  // namespace talvora::shared::ios
