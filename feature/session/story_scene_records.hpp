#pragma once
// The scene records that playback reads, with the fields and JSON keys of the session
// wire model. They stay here until the wire model module carries them; then this header
// becomes aliases of those records.

#include <optional>
#include <string>
#include <vector>

namespace talvora::feature::session {

// One text block of a scene ("block_id", "type", "text", "speaker_id", "speaker", "emotion").
struct StorySceneBlockDto {
  std::string blockId;
  std::string type;  // "narration" or "dialogue" in a valid scene
  std::string text;
  std::optional<std::string> speakerId;
  std::optional<std::string> speaker;
  std::optional<std::string> emotion;
  bool operator==(const StorySceneBlockDto&) const = default;
};

// "can_continue", "decision_required", "stop_reason".
struct StorySceneInteractionDto {
  bool canContinue = false;
  bool decisionRequired = false;
  std::optional<std::string> stopReason;
  bool operator==(const StorySceneInteractionDto&) const = default;
};

// "blocks" in telling order, "interaction".
struct StorySceneDto {
  std::vector<StorySceneBlockDto> blocks;
  StorySceneInteractionDto interaction;
  bool operator==(const StorySceneDto&) const = default;
};

}  // namespace talvora::feature::session
