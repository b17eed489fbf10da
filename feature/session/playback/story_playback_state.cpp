/*
 * Derives from the playback state what the player shows and which buttons it offers, and maps mode
 * and speed to supported values. The functions change no state; they compute their result from the
 * arguments.
 */
#include "feature/session/playback/story_playback_state.hpp"

#include <cmath>

namespace talvora::feature::session {

std::string_view wireValue(StoryPlaybackMode mode) {
  return mode == StoryPlaybackMode::TapToAdvance ? "tap_to_advance" : "adaptive_auto";
}

StoryPlaybackMode storyPlaybackModeFromWire(std::optional<std::string_view> wire) {
  // Absent or unknown text falls back to adaptive mode.
  return wire && *wire == "tap_to_advance" ? StoryPlaybackMode::TapToAdvance : StoryPlaybackMode::AdaptiveAuto;
}

float normalizePlaybackSpeed(float speed) {
  float best = kPlaybackSpeedSteps[0];
  float bestDifference = std::fabs(best - speed);
  for (std::size_t i = 1; i < kPlaybackSpeedSteps.size(); ++i) {
    const float difference = std::fabs(kPlaybackSpeedSteps[i] - speed);
    // The strict comparison keeps the earlier step on a tie, and the first step for a speed that
    // is not a number.
    if (difference < bestDifference) {
      best = kPlaybackSpeedSteps[i];
      bestDifference = difference;
    }
  }
  return best;
}

StoryPlaybackControls storyPlaybackControls(const StoryPlaybackState& state) {
  // In tap mode a stopped clock is normal, so there only a pause offers Resume.
  const bool resume =
      state.paused || (!state.completed && !state.playing && state.preferences.mode == StoryPlaybackMode::AdaptiveAuto);
  return {resume ? StoryPlaybackPrimaryAction::Resume : StoryPlaybackPrimaryAction::Pause,
          state.activeCue() != nullptr && !state.completed};
}

StoryStageProjection storyStageProjection(const StoryPlaybackState& state,
                                          const std::optional<StoryCue>& provisionalCue) {
  const auto optionalCue = [](const StoryCue* cue) { return cue ? std::optional<StoryCue>(*cue) : std::nullopt; };
  // The provisional cue takes the stage and the active cue becomes the previous one.
  if (provisionalCue) return {provisionalCue, optionalCue(state.activeCue()), true};
  // The bound includes the size because the cue read is the one before the index.
  const StoryCue* previous = state.cueIndex >= 1 && static_cast<std::size_t>(state.cueIndex) <= state.cues.size()
                                 ? &state.cues[static_cast<std::size_t>(state.cueIndex) - 1]
                                 : nullptr;
  return {optionalCue(state.activeCue()), optionalCue(previous), false};
}

}  // namespace talvora::feature::session
