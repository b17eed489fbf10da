#pragma once
// The cinematic stage of the player: the scene's picture (its image layers, or its single
// image kept until a new one has loaded), the looping video, the procedural drawing, the
// caption of the cue being told (or of the newest sentence being written) and the bar of
// playback controls; the transcript sheet over everything while the playback has it open.
// A function of the session state alone: every control calls back to the player screen.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/playback/story_cue.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/color.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// UTF-16 code units of a streamed block that the caption reads, counted from its end.
inline constexpr std::size_t kProvisionalTextWindow = 512;

// The end of the text that the caption of a streamed block reads: its last 512 UTF-16 code
// units (all of it when it is not longer), moved back by one unit rather than start inside
// a surrogate pair.
std::string_view provisionalTextWindow(std::string_view text);

// The cue of the scene being written: while a turn is in flight and not parked, the last
// sentence of the newest non-blank streamed block; nothing otherwise.
std::optional<feature::session::StoryCue> provisionalStoryCue(const feature::session::SessionUiState& state);

// The caption: the provisional cue over the playback's active cue, or the active cue over
// the one before it.
feature::session::StoryStageProjection stageProjection(const feature::session::SessionUiState& state);

// Which buttons of the bar take presses and what the main one does.
struct StageBarControls {
  feature::session::StoryPlaybackControls playback;
  bool previousEnabled = false;
  bool playPauseEnabled = false;
  bool nextEnabled = false;  // the skip-scene button follows the same rule
  bool operator==(const StageBarControls&) const = default;
};
StageBarControls stageBarControls(const feature::session::SessionUiState& state,
                                  const feature::session::StoryStageProjection& projection);

// Milliseconds of the scene's playback that have passed, for the moving parts of the
// picture: 0 while a turn is in flight or with no cues, the whole length once completed.
std::int64_t stageClockMs(const feature::session::SessionUiState& state);

// The stage's background for the scene's lighting word (any letter case).
ui::Color lightingTint(const std::optional<std::string>& lighting);

// The turn's scene image, else the first portrait's picture, else nothing.
std::optional<std::string> stageSceneImage(const feature::session::SessionUiState& state);

// "1", "2" for whole speeds, else the shortest decimal form ("0.75").
std::string playbackSpeedText(float speed);
// The speed after this one in 0.5, 0.75, 1, 1.25, 1.5, 2 (after 2 comes 0.5); 0.75 after a
// speed not in the list.
float nextPlaybackSpeed(float speed);

// The transcript sheet, shown over everything while the playback has it open. It lives
// with the player screen, which hands it to the stage.
using StageTranscriptSheet =
    std::function<void(const feature::session::SessionUiState& state, const std::function<void()>& onDismiss)>;

// Fills layout exactly; it has no size of its own. onPausePlayback or onResumePlayback is
// called by the main button as the state last shown asks; onCloseTranscript goes to the
// transcript sheet as its dismiss action. turnControls (the player's turn area) stand on the
// theme's surface between the picture and the bar: what appears there when a scene ends
// takes its room from the picture, and the bar keeps its place at the bottom.
void IosStoryPlaybackStage(const feature::session::SessionUiState& state, std::function<void()> onPausePlayback,
                           std::function<void()> onResumePlayback, std::function<void()> onPreviousCue,
                           std::function<void()> onNextCue, std::function<void(float)> onSpeedChange,
                           std::function<void(feature::session::StoryPlaybackMode)> onModeChange,
                           bool speedAndModeEnabled, bool audioControlsEnabled, bool audioOn,
                           std::function<void()> onAudioControls, std::function<void()> onOpenTranscript,
                           std::function<void()> onCloseTranscript, std::function<void()> onSkipScene,
                           ui::Modifier layout = {}, StageTranscriptSheet transcriptSheet = {},
                           std::function<void()> turnControls = {}, Loc loc = Loc::current());

}  // namespace talvora::shared::ios
