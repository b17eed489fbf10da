#pragma once
// The content rules of a scene: counts, lengths, allowed values and a consistent
// ending. Decoding does not run them; whoever is about to use a scene does.

#include "core/model/scene_records.hpp"

namespace talvora::core::model {

inline constexpr std::size_t kMaxSceneBlocks = 18;
inline constexpr std::size_t kMaxSceneDialogueBlocks = 12;
inline constexpr std::size_t kMaxSceneBlockTextLength = 4000;  // UTF-16 code units
inline constexpr std::size_t kMaxSceneTextLength = 12000;      // UTF-16 code units, all blocks

// Returns the scene unchanged when every rule holds; otherwise throws
// SceneContractException naming the first rule broken.
const StorySceneDto& requireValidScene(const StorySceneDto& scene);
StorySceneDto requireValidScene(StorySceneDto&& scene);

}  // namespace talvora::core::model
