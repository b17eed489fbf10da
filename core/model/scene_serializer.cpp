#include <array>
#include <cstdint>
#include <cstring>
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
using platform::json::JsonKind;
using platform::json::JsonWriter;
using platform::json::detail::Member;
using platform::json::detail::Node;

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

// The place of key among Keys, or their count: each compared at its own length, known
// when compiling, so no comparison is a call.
template <const auto& Keys, std::size_t... I>
std::size_t placeOf(std::string_view key, std::index_sequence<I...>) {
  std::size_t found = sizeof...(I);
  (void)((key.size() == Keys[I].size() && std::memcmp(key.data(), Keys[I].data(), Keys[I].size()) == 0 &&
          (found = I, true)) ||
         ...);
  return found;
}

// Which of Keys the object's members name (bit i for Keys[i]), in one pass over its nodes
// (no element made per member); unknown when some member names none. type, when given, gets
// the text of the first "type" member.
template <const auto& Keys>
unsigned keysNamed(const Node& object, bool& unknown, std::optional<std::string_view>* type = nullptr) {
  constexpr std::size_t kCount = Keys.size();
  unsigned seen = 0;
  unknown = false;
  const Member* members = object.members();
  for (std::uint32_t m = 0; m < object.size; ++m) {
    const std::string_view key = members[m].keyText();
    const std::size_t i = placeOf<Keys>(key, std::make_index_sequence<kCount>{});
    if (i == kCount) {
      unknown = true;
      continue;
    }
    if (type && !*type && key == "type") {
      const Node& value = members[m].value;
      *type = value.kind == JsonKind::Primitive ? value.text() : std::string_view();
    }
    seen |= 1u << i;
  }
  return seen;
}

// Extra keys fail as surely as missing ones, whatever the settings say of unknown keys.
template <const auto& Keys>
void requireExactKeys(const Node& object, std::string_view label) {
  constexpr std::size_t kCount = Keys.size();
  bool unknown = false;
  if (keysNamed<Keys>(object, unknown) != (1u << kCount) - 1 || unknown) throwNotExact(label, Keys.data(), kCount);
}

// A dialogue block has the six keys, any other block the three; the label is made only for
// the message.
void requireBlockKeys(const Node& block, std::size_t index) {
  static_assert(kDialogueBlockKeys[0] == "block_id" && kDialogueBlockKeys[4] == "text" &&
                kDialogueBlockKeys[5] == "type");
  constexpr unsigned kPlain = 1u << 0 | 1u << 4 | 1u << 5;
  bool unknown = false;
  std::optional<std::string_view> type;
  const unsigned seen = keysNamed<kDialogueBlockKeys>(block, unknown, &type);
  const bool dialogue = type == std::string_view("dialogue");
  if (!unknown && seen == (dialogue ? (1u << kDialogueBlockKeys.size()) - 1 : kPlain)) return;
  const std::string label = "scene block " + std::to_string(index);
  if (dialogue) throwNotExact(label, kDialogueBlockKeys.data(), kDialogueBlockKeys.size());
  throwNotExact(label, kBlockKeys.data(), kBlockKeys.size());
}

// The value of a key the object is known to hold.
const Node& memberValue(const Node& object, std::string_view key) {
  const Member* members = object.members();
  std::uint32_t m = 0;
  while (members[m].keyText() != key) ++m;
  return members[m].value;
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
  const Node& root = *platform::json::detail::NodeRef::of(value).node;
  if (root.kind != JsonKind::Object) throw JsonError("Scene root must be an object");
  requireExactKeys<kSceneKeys>(root, "scene");

  const Node& blocks = memberValue(root, "blocks");
  if (blocks.kind != JsonKind::Array) throw JsonError("Scene blocks must be an array");
  for (std::uint32_t index = 0; index < blocks.size; ++index) {
    const Node& block = blocks.elements()[index];
    if (block.kind != JsonKind::Object) throw JsonError("Scene block " + std::to_string(index) + " must be an object");
    requireBlockKeys(block, index);
  }

  const Node& interaction = memberValue(root, "interaction");
  if (interaction.kind != JsonKind::Object) throw JsonError("Scene interaction must be an object");
  requireExactKeys<kInteractionKeys>(interaction, "scene interaction");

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
