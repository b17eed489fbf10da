#pragma once
// A scene: the blocks of narration and dialogue a story beat shows, and how it ends.
// Scenes are read and written only through StorySceneDtoSerializer, which holds every
// object of a scene to its exact key set; content rules are checked separately by
// requireValidScene (scene_validator.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::model {

struct StorySceneBlockDto {
  std::string blockId;
  std::string type;  // "narration" or "dialogue"
  std::string text;
  // Dialogue only.
  std::optional<std::string> speakerId;
  std::optional<std::string> speaker;
  std::optional<std::string> emotion;

  bool operator==(const StorySceneBlockDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("block_id", &StorySceneBlockDto::blockId), required("type", &StorySceneBlockDto::type),
                  required("text", &StorySceneBlockDto::text), field("speaker_id", &StorySceneBlockDto::speakerId),
                  field("speaker", &StorySceneBlockDto::speaker), field("emotion", &StorySceneBlockDto::emotion));
  }
};

struct StorySceneInteractionDto {
  bool canContinue = false;
  bool decisionRequired = false;
  // "choice_required", "story_complete", "session_unavailable", or null while the story
  // goes on. The key must be present even when null.
  std::optional<std::string> stopReason;

  bool operator==(const StorySceneInteractionDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("can_continue", &StorySceneInteractionDto::canContinue),
                  required("decision_required", &StorySceneInteractionDto::decisionRequired),
                  required("stop_reason", &StorySceneInteractionDto::stopReason));
  }
};

struct StorySceneDto {
  std::int32_t schemaVersion = 0;
  std::vector<StorySceneBlockDto> blocks;
  StorySceneInteractionDto interaction;

  bool operator==(const StorySceneDto&) const = default;
};

// The one reader and writer of scenes, wherever a scene field is decoded or encoded.
// Shape faults throw platform::json::JsonError with fixed messages.
struct StorySceneDtoSerializer {
  static StorySceneDto decode(const platform::json::JsonElement& value);
  // Writes every key of the exact shape, nulls included.
  static void encode(const StorySceneDto& scene, platform::json::JsonWriter& out);
};

}  // namespace talvora::core::model

namespace talvora::platform::json {

template <>
struct JsonCodec<core::model::StorySceneDto> : core::model::StorySceneDtoSerializer {};

}  // namespace talvora::platform::json
