#pragma once
// The one place where an answered turn enters the state, whether a live turn, a retry or a
// load's replay brought it.

#include "core/model/turn_result.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/turn_result_reducer.hpp"
#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"

namespace talvora::feature::session {

// Checks the answer's scene, applies answerApplied and tells the checkpoint of the
// answer's assistant message: true when it was accepted. Never suspends between reading
// and replacing the state.
bool applyAnswer(SessionStateHolder& holder, const TurnResultReducer& reducer,
                 StoryPlaybackCheckpointCoordinator& checkpoint, const core::model::TurnResultDto& result);

}  // namespace talvora::feature::session
