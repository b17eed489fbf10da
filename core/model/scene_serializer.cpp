#include <array>
#include <optional>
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

[[noreturn]] void throwNotExact(std::string_view label, const std::string_view* keys, std::size_t count) {
  std::string message(label);
  message += " keys must be exactly ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) message += ", ";
    message += keys[i];
  }
  throw JsonError(std::move(message));
}

// Which of keys the object's members name (bit i for keys[i]), in one pass; unknown when
// some member names none. type, when given, gets the text of the first "type" member.
template <std::size_t N>
unsigned keysNamed(const JsonElement& object, const std::array<std::string_view, N>& keys, bool& unknown,
                   std::optional<std::string_view>* type = nullptr) {
  unsigned seen = 0;
  unknown = false;
  for (const auto& member : object.members()) {
    std::size_t i = 0;
    while (i < N && keys[i] != member.key) ++i;
    if (i == N) {
      unknown = true;
      continue;
    }
    if (type && !*type && member.key == "type") *type = member.value.primitiveText().value_or("");
    seen |= 1u << i;
  }
  return seen;
}

// Extra keys fail as surely as missing ones, whatever the settings say of unknown keys.
template <std::size_t N>
void requireExactKeys(const JsonElement& object, const std::array<std::string_view, N>& keys, std::string_view label) {
  bool unknown = false;
  if (keysNamed(object, keys, unknown) != (1u << N) - 1 || unknown) throwNotExact(label, keys.data(), N);
}

// A dialogue block has the six keys, any other block the three; the label is made only for
// the message.
void requireBlockKeys(const JsonElement& block, std::size_t index) {
  static_assert(kDialogueBlockKeys[0] == "block_id" && kDialogueBlockKeys[4] == "text" &&
                kDialogueBlockKeys[5] == "type");
  constexpr unsigned kPlain = 1u << 0 | 1u << 4 | 1u << 5;
  bool unknown = false;
  std::optional<std::string_view> type;
  const unsigned seen = keysNamed(block, kDialogueBlockKeys, unknown, &type);
  const bool dialogue = type == std::string_view("dialogue");
  if (!unknown && seen == (dialogue ? (1u << kDialogueBlockKeys.size()) - 1 : kPlain)) return;
  const std::string label = "scene block " + std::to_string(index);
  if (dialogue) throwNotExact(label, kDialogueBlockKeys.data(), kDialogueBlockKeys.size());
  throwNotExact(label, kBlockKeys.data(), kBlockKeys.size());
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
    if (!block.isObject()) throw JsonError("Scene block " + std::to_string(index) + " must be an object");
    requireBlockKeys(block, index++);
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
