#pragma once
// The cue-by-cue playback of the current scene: pacing preferences, the state the
// reducer moves, and what the stage derives from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feature/session/playback/story_cue.hpp"
#include "feature/session/shared_list.hpp"

namespace talvora::feature::session {

enum class StoryPlaybackMode {
  AdaptiveAuto,  // the clock runs; block ends wait for the narration voice
  TapToAdvance,  // the clock never runs; the player advances
};

// "adaptive_auto", "tap_to_advance".
std::string_view wireValue(StoryPlaybackMode mode);
// TapToAdvance for exactly "tap_to_advance", AdaptiveAuto for anything else.
StoryPlaybackMode storyPlaybackModeFromWire(std::optional<std::string_view> wire);

inline constexpr std::array<float, 6> kPlaybackSpeedSteps{0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// The nearest step, a tie going to the slower one; 0.5 when no difference is smaller
// than another (NaN, infinities).
float normalizePlaybackSpeed(float speed);

struct StoryPlaybackPreferences {
  float speed = 1.0f;
  StoryPlaybackMode mode = StoryPlaybackMode::AdaptiveAuto;

  StoryPlaybackPreferences normalized() const { return {normalizePlaybackSpeed(speed), mode}; }
  bool operator==(const StoryPlaybackPreferences&) const = default;
};

// Times are story milliseconds (milliseconds at speed 1.0). The default value is the
// empty state of a new session.
struct StoryPlaybackState {
  SharedList<StoryCue> cues;
  std::int32_t cueIndex = -1;  // -1 exactly when there are no cues
  bool playing = false;
  bool paused = false;
  bool completed = true;  // also when there is nothing to play
  StoryPlaybackPreferences preferences;
  std::int64_t remainingMs = 0;  // of the cue on stage, or of the closing hold
  std::int64_t postCueHoldMs = 0;
  bool inPostCueHold = false;
  std::optional<std::string> audioClockBlockId;  // the block whose voice paces the cues
  bool transcriptOpen = false;

  // The cue at cueIndex, or null.
  const StoryCue* activeCue() const {
    return cueIndex >= 0 && static_cast<std::size_t>(cueIndex) < cues.size() ? &cues[static_cast<std::size_t>(cueIndex)]
                                                                             : nullptr;
  }
  bool operator==(const StoryPlaybackState&) const = default;
};

enum class StoryPlaybackPrimaryAction { Pause, Resume };

// The stage's main button.
struct StoryPlaybackControls {
  StoryPlaybackPrimaryAction primaryAction = StoryPlaybackPrimaryAction::Pause;
  bool primaryEnabled = false;
  bool operator==(const StoryPlaybackControls&) const = default;
};

StoryPlaybackControls storyPlaybackControls(const StoryPlaybackState& state);

// What the stage shows: the cue in front and the one behind it.
struct StoryStageProjection {
  std::optional<StoryCue> activeCue;
  std::optional<StoryCue> previousCue;
  bool provisional = false;
  bool operator==(const StoryStageProjection&) const = default;
};

// With the provisional cue of a turn being written (its id begins with "provisional:")
// that cue stands in front of the playback's active cue; otherwise the active cue stands
// in front of the one before it.
StoryStageProjection storyStageProjection(const StoryPlaybackState& state,
                                          const std::optional<StoryCue>& provisionalCue = std::nullopt);

}  // namespace talvora::feature::session
