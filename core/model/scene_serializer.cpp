#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/scene_records.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"

namespace talvora::core::model {

namespace {

using platform::json::JsonElement;
using platform::json::JsonError;
using platform::json::JsonWriter;

// The decoding form of a scene: the same keys, all required, decoded by the ordinary
// field rules once the key sets have been checked.
struct StorySceneWireDto {
  std::int32_t schemaVersion = 0;
  std::vector<StorySceneBlockDto> blocks;
  StorySceneInteractionDto interaction;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("schema_version", &StorySceneWireDto::schemaVersion),
                  required("blocks", &StorySceneWireDto::blocks),
                  required("interaction", &StorySceneWireDto::interaction));
  }
};

// Each list in ascending code-unit order: the order the messages name them in.
constexpr std::array<std::string_view, 3> kSceneKeys{"blocks", "interaction", "schema_version"};
constexpr std::array<std::string_view, 6> kDialogueBlockKeys{"block_id",   "emotion", "speaker",
                                                             "speaker_id", "text",    "type"};
constexpr std::array<std::string_view, 3> kBlockKeys{"block_id", "text", "type"};
constexpr std::array<std::string_view, 3> kInteractionKeys{"can_continue", "decision_required", "stop_reason"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (const auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Extra keys fail as surely as missing ones, whatever the settings say of unknown keys.
template <std::size_t N>
void requireExactKeys(const JsonElement& object, const std::array<std::string_view, N>& keys, std::string_view label) {
  bool exact = true;
  for (const auto& member : object.members()) {
    if (!listed(keys, member.key)) {
      exact = false;
      break;
    }
  }
  for (std::size_t i = 0; exact && i < N; ++i) exact = object.contains(keys[i]);
  if (exact) return;
  std::string message(label);
  message += " keys must be exactly ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) message += ", ";
    message += keys[i];
  }
  throw JsonError(std::move(message));
}

bool isDialogueType(const JsonElement& block) {
  const auto type = block.find("type");
  return type && type->primitiveText() == std::string_view("dialogue");
}

void writeNullableString(JsonWriter& out, const std::optional<std::string>& value) {
  if (value) {
    out.string(*value);
  } else {
    out.null();
  }
}

}  // namespace

StorySceneDto StorySceneDtoSerializer::decode(const JsonElement& value) {
  if (!value.isObject()) throw JsonError("Scene root must be an object");
  requireExactKeys(value, kSceneKeys, "scene");

  const JsonElement blocks = *value.find("blocks");
  if (!blocks.isArray()) throw JsonError("Scene blocks must be an array");
  std::size_t index = 0;
  for (const JsonElement block : blocks.elements()) {
    const std::string position = std::to_string(index++);
    if (!block.isObject()) throw JsonError("Scene block " + position + " must be an object");
    const std::string label = "scene block " + position;
    if (isDialogueType(block)) {
      requireExactKeys(block, kDialogueBlockKeys, label);
    } else {
      requireExactKeys(block, kBlockKeys, label);
    }
  }

  const JsonElement interaction = *value.find("interaction");
  if (!interaction.isObject()) throw JsonError("Scene interaction must be an object");
  requireExactKeys(interaction, kInteractionKeys, "scene interaction");

  auto wire = platform::json::decodeRecordFields<StorySceneWireDto>(value);
  return StorySceneDto{wire.schemaVersion, std::move(wire.blocks), std::move(wire.interaction)};
}

void StorySceneDtoSerializer::encode(const StorySceneDto& scene, JsonWriter& out) {
  out.beginObject();
  out.key("schema_version");
  out.integer(scene.schemaVersion);
  out.key("blocks");
  out.beginArray();
  for (const auto& block : scene.blocks) {
    out.beginObject();
    out.key("block_id");
    out.string(block.blockId);
    out.key("type");
    out.string(block.type);
    out.key("text");
    out.string(block.text);
    if (block.type == "dialogue" || block.speakerId || block.speaker || block.emotion) {
      out.key("speaker_id");
      writeNullableString(out, block.speakerId);
      out.key("speaker");
      writeNullableString(out, block.speaker);
      out.key("emotion");
      writeNullableString(out, block.emotion);
    }
    out.endObject();
  }
  out.endArray();
  out.key("interaction");
  out.beginObject();
  out.key("can_continue");
  out.boolean(scene.interaction.canContinue);
  out.key("decision_required");
  out.boolean(scene.interaction.decisionRequired);
  out.key("stop_reason");
  writeNullableString(out, scene.interaction.stopReason);
  out.endObject();
  out.endObject();
}

}  // namespace talvora::core::model
