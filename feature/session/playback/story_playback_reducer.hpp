#pragma once
// The pure functions that move the playback state.

#include <optional>

#include "core/model/playback_checkpoint.hpp"
#include "feature/session/playback/story_playback_action.hpp"
#include "feature/session/playback/story_playback_state.hpp"

namespace talvora::feature::session {

class StoryPlaybackReducer {
 public:
  // Never fails; an action that does not apply returns the state unchanged.
  static StoryPlaybackState reduce(StoryPlaybackState state, const StoryPlaybackAction& action);
};

// The playback moved to a position the server holds: its cue (by id, else by index) shown
// with the time already played, paused or completed as stored, the closing hold, voice
// clock and transcript reset. Nothing when the checkpoint does not fit the cues: an
// unknown position, or completion stored for a cue other than the last.
std::optional<StoryPlaybackState> adoptCheckpoint(StoryPlaybackState state,
                                                  const core::model::PlaybackCheckpointDto& checkpoint);

}  // namespace talvora::feature::session
