#pragma once
// The one pure function that moves the playback state.

#include "feature/session/playback/story_playback_action.hpp"
#include "feature/session/playback/story_playback_state.hpp"

namespace talvora::feature::session {

class StoryPlaybackReducer {
 public:
  // Never fails; an action that does not apply returns the state unchanged.
  static StoryPlaybackState reduce(StoryPlaybackState state, const StoryPlaybackAction& action);
};

}  // namespace talvora::feature::session
