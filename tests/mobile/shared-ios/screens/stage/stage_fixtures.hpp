/*
 * Builds session values by hand, so a test sets just the fields its rule reads and keeps the
 * defaults for the rest. A stage test can start from playingState(), whose cues come from cue(),
 * and lay blocks from streamedBlock() over it with streaming(), which works on its own copy of the
 * state. proceduralNode() serves the drawing tests and has no tie to that state.
 */
#pragma once
// Small states and scenes for the stage tests.

#include <string>
#include <vector>

#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/scene/procedural_scene.hpp"

namespace talvora::shared::ios::testing {

using feature::session::SessionUiState;
using feature::session::StoryCue;

inline StoryCue cue(std::string id, std::string blockId, std::int32_t blockIndex, std::string text,
                    std::int64_t durationMs = 1000, std::optional<std::string> speaker = std::nullopt) {
  StoryCue c;
  c.id = std::move(id);
  c.blockId = std::move(blockId);
  c.blockIndex = blockIndex;
  // The type follows from the speaker alone: "Mara" makes a dialogue cue, no speaker a narration.
  c.type = speaker ? "dialogue" : "narration";
  c.speaker = std::move(speaker);
  c.text = std::move(text);
  c.durationMs = durationMs;
  return c;
}

// Three cues of two blocks; the playback on the second cue, playing, 400 ms into it.
inline SessionUiState playingState() {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.playback.cues = std::vector<StoryCue>{cue("b1:0", "b1", 0, "The harbour sleeps under the fog.", 1500),
                                          cue("b1:1", "b1", 0, "A bell rings twice.", 2000),
                                          cue("b2:0", "b2", 1, "Who goes there?", 1800, "Mara")};
  s.playback.cueIndex = 1;
  s.playback.playing = true;
  s.playback.completed = false;
  // Time left, not time elapsed: 2000 - 1600 = 400 ms into the cue. A new duration for the second
  // cue moves this point too.
  s.playback.remainingMs = 1600;
  return s;
}

// With no blockId the stage names the cue after the index, "block-3" for index 3.
inline feature::session::ProvisionalSceneBlock streamedBlock(std::int32_t index, std::string text,
                                                             std::string blockId = "",
                                                             std::optional<std::string> speaker = std::nullopt) {
  feature::session::ProvisionalSceneBlock b;
  b.index = index;
  b.blockId = std::move(blockId);
  b.type = speaker ? "dialogue" : "narration";
  b.speaker = std::move(speaker);
  b.text = std::move(text);
  return b;
}

// The state with a turn in flight whose scene is being streamed as these blocks.
inline SessionUiState streaming(SessionUiState s, std::vector<feature::session::ProvisionalSceneBlock> blocks) {
  // Needed beside the blocks: the projection passes over them while no turn is in flight.
  s.interaction.turnInFlight = true;
  s.transcript.provisionalSceneBlocks = std::move(blocks);
  return s;
}

// The bounds are x, y, width and height, in that order.
inline feature::session::ProceduralNode proceduralNode(std::string id, std::string type, std::string templateId,
                                                       std::array<float, 4> bounds, std::vector<std::string> palette,
                                                       std::int32_t z = 0) {
  feature::session::ProceduralNode n;
  n.id = std::move(id);
  n.type = std::move(type);
  n.templateId = std::move(templateId);
  n.bounds = bounds;
  n.palette = std::move(palette);
  n.z = z;
  return n;
}

}  // namespace talvora::shared::ios::testing
