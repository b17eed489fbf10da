#pragma once
// The engine behind the player screen: the one state value of an open session, the
// controller that changes it, its doors to the backend and to the device's transcript
// copy, the builders that fold a told scene into the state and the preview of a scene
// being streamed; the story cues built from a scene's text, their playback and its
// reducer, the playback position kept on the server, the reader's narration preferences,
// and the stage descriptions that come with a scene (the cinematic stage, and the
// strictly validated procedural stage with its frames and shapes).

#include "feature/session/engine/live_session_transport.hpp"
#include "feature/session/engine/session_player_controller.hpp"
#include "feature/session/engine/session_state_holder.hpp"
#include "feature/session/engine/session_transport.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/engine/streamed_turn_preview.hpp"
#include "feature/session/engine/transcript_entry.hpp"
#include "feature/session/engine/transcript_store.hpp"
#include "feature/session/engine/turn_result_reducer.hpp"
#include "feature/session/engine/voice_origin.hpp"
#include "feature/session/playback/narration_preferences.hpp"
#include "feature/session/playback/narration_preferences_repository.hpp"
#include "feature/session/playback/story_cue.hpp"
#include "feature/session/playback/story_playback_action.hpp"
#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "feature/session/scene/procedural_scene.hpp"
#include "feature/session/scene/procedural_shapes.hpp"
#include "feature/session/story_scene_records.hpp"
