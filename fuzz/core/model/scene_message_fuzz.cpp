// Outside input through the scene contract and the records that carry scenes. The strict
// scene reader is compared with a reading of the scene form by hand (the same texts
// accepted, the same scenes read); the validator's verdict, down to the message of the
// first broken rule, with a plain re-reading of the scene rules, and it leaves its input
// unchanged; whatever decodes encodes, and decodes again to an equal value whose text is
// the same. Run with scene_message.dict beside this file.
//
// In the input, the byte 0xFE followed by [unit, n1, n0] expands to n copies of one of
// "a", " ", "é", "😀", U+3000, so small inputs reach the text limits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/model/message_records.hpp"
#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_records.hpp"
#include "core/model/scene_validator.hpp"
#include "core/model/turn_intro.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "fuzz/common/expand_runs.hpp"
#include "fuzz/common/text_model.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"

namespace {

namespace model = talvora::core::model;
namespace pj = talvora::platform::json;
namespace tf = talvora::fuzz;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "scene oracle failed: %s\n", what);
    std::abort();
  }
}

bool isOneOf(const std::optional<std::string>& s, std::initializer_list<std::string_view> set) {
  if (!s) return false;
  for (auto v : set) {
    if (*s == v) return true;
  }
  return false;
}

// The first rule the scene breaks, as its message; nothing when all hold.
std::optional<std::string> brokenRule(const model::StorySceneDto& scene) {
  if (scene.schemaVersion != 1) return "Scene schema_version must be exactly 1";
  if (scene.blocks.empty() || scene.blocks.size() > 18) return "Scene must contain between 1 and 18 blocks";
  std::set<std::string> ids;
  std::size_t total = 0;
  int dialogues = 0;
  for (const auto& b : scene.blocks) {
    if (tf::isBlank(b.blockId) || !ids.insert(b.blockId).second) return "Scene block ids must be non-empty and unique";
    if (b.type != "narration" && b.type != "dialogue") return "Scene block type is unsupported";
    const std::size_t units = tf::utf16Units(b.text);
    if (tf::isBlank(b.text) || units > 4000) return "Scene block text is empty or too long";
    total += units;
    if (total > 12000) return "Scene text exceeds 12000 characters";
    if (b.type == "dialogue") {
      if (dialogues == 12) return "Scene exceeds 12 dialogue blocks";
      std::string speakerId = tf::encodeUtf8(tf::trimmed(b.speakerId.value_or("")));
      for (char& c : speakerId) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (speakerId.empty() || isOneOf(speakerId, {"player", "reader", "user", "you"})) {
        return "Dialogue requires a non-reader speaker_id";
      }
      if (!b.speaker || tf::isBlank(*b.speaker)) return "Dialogue requires speaker and supported emotion";
      ++dialogues;
      if (!isOneOf(b.emotion, {"neutral", "happy", "sad", "angry", "fear", "surprised"})) {
        return "Dialogue requires speaker and supported emotion";
      }
    } else if (b.speakerId || b.speaker || b.emotion) {
      return "Narration cannot carry dialogue identity fields";
    }
  }
  const auto& i = scene.interaction;
  if (i.decisionRequired) {
    if (i.canContinue || i.stopReason != "choice_required") return "Required decisions must stop for choice_required";
  } else if (i.canContinue) {
    if (i.stopReason) return "Continuable scenes cannot have a stop reason";
  } else if (!isOneOf(i.stopReason, {"story_complete", "session_unavailable"})) {
    return "Stopped scenes require a terminal stop reason";
  }
  return std::nullopt;
}

// The validator, judged: same verdict and message as the rules above, input untouched.
void validate(const model::StorySceneDto& scene) {
  const model::StorySceneDto before = scene;
  std::optional<std::string> refused;
  try {
    check(&model::requireValidScene(scene) == &scene, "the same scene comes back");
  } catch (const model::SceneContractException& e) {
    refused = e.what();
  }
  check(scene == before, "the validator changes nothing");
  const auto expected = brokenRule(scene);
  if (refused != expected) {
    std::fprintf(stderr, "validator: %s\nrules:     %s\n", refused.value_or("valid").c_str(),
                 expected.value_or("valid").c_str());
    std::abort();
  }
}

bool keysAre(const pj::JsonElement& o, std::initializer_list<std::string_view> keys) {
  if (!o.isObject() || o.size() != keys.size()) return false;
  for (auto k : keys) {
    if (!o.contains(k)) return false;
  }
  return true;
}

std::optional<std::string> stringOf(const pj::JsonElement& o, std::string_view key) {
  const auto v = o.find(key);
  if (!v || !v->isString()) return std::nullopt;
  return std::string(*v->stringContent());
}

// A string or null; nothing else reads.
bool optionalStringOf(const pj::JsonElement& o, std::string_view key, std::optional<std::string>& out) {
  const auto v = o.find(key);
  if (v && v->isNull()) return true;
  out = stringOf(o, key);
  return out.has_value();
}

std::optional<bool> flagOf(const pj::JsonElement& o, std::string_view key) {
  const auto v = o.find(key);
  if (!v || v->isString()) return std::nullopt;
  return v->asBoolean();
}

// The strict scene form read by hand: exact key sets at every level (six keys for a block
// whose type is "dialogue", three for any other), then each value of its kind, null only
// for the speaker fields and the stop reason. Nothing when the form is broken.
std::optional<model::StorySceneDto> expectScene(const pj::JsonElement& tree) {
  if (!keysAre(tree, {"schema_version", "blocks", "interaction"})) return std::nullopt;
  const pj::JsonElement blocks = *tree.find("blocks");
  const pj::JsonElement interaction = *tree.find("interaction");
  if (!blocks.isArray()) return std::nullopt;
  model::StorySceneDto scene;
  for (const auto& block : blocks.elements()) {
    const auto type = block.find("type");
    const bool dialogue = type && type->isPrimitive() && type->primitiveText() == "dialogue";
    if (dialogue ? !keysAre(block, {"block_id", "type", "text", "speaker_id", "speaker", "emotion"})
                 : !keysAre(block, {"block_id", "type", "text"})) {
      return std::nullopt;
    }
  }
  if (!keysAre(interaction, {"can_continue", "decision_required", "stop_reason"})) return std::nullopt;

  const auto version = tree.find("schema_version");
  std::int64_t v = 0;
  if (version->isString() || !version->isPrimitive() ||
      !tf::integerInRange(*version->primitiveText(), INT32_MIN, INT32_MAX, v)) {
    return std::nullopt;
  }
  scene.schemaVersion = static_cast<std::int32_t>(v);
  for (const auto& block : blocks.elements()) {
    model::StorySceneBlockDto b;
    const auto id = stringOf(block, "block_id");
    const auto type = stringOf(block, "type");
    const auto text = stringOf(block, "text");
    if (!id || !type || !text) return std::nullopt;
    b.blockId = *id;
    b.type = *type;
    b.text = *text;
    if (block.size() == 6 &&
        (!optionalStringOf(block, "speaker_id", b.speakerId) || !optionalStringOf(block, "speaker", b.speaker) ||
         !optionalStringOf(block, "emotion", b.emotion))) {
      return std::nullopt;
    }
    scene.blocks.push_back(std::move(b));
  }
  const auto canContinue = flagOf(interaction, "can_continue");
  const auto decisionRequired = flagOf(interaction, "decision_required");
  if (!canContinue || !decisionRequired ||
      !optionalStringOf(interaction, "stop_reason", scene.interaction.stopReason)) {
    return std::nullopt;
  }
  scene.interaction.canContinue = *canContinue;
  scene.interaction.decisionRequired = *decisionRequired;
  return scene;
}

template <class T>
void roundTrip(const T& value) {
  const std::string written = pj::encodeJson(value);
  const T again = pj::decodeJson<T>(written);  // a JsonError here is a fault: no catch
  check(again == value, "round trip equal");
  check(pj::encodeJson(again) == written, "round trip text");
}

template <class T>
void decodeAndRoundTrip(std::string_view text) {
  try {
    roundTrip(pj::decodeJson<T>(text));
  } catch (const pj::JsonError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kUnits[] = {"a", " ", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE3\x80\x80"};
  const std::string input = tf::expandRuns(std::string_view(reinterpret_cast<const char*>(data), size), kUnits, 2,
                                           65535, std::size_t{1} << 20);
  const std::string_view text = input;

  std::optional<model::StorySceneDto> scene;
  try {
    scene = pj::decodeJson<model::StorySceneDto>(text);
  } catch (const pj::JsonError&) {}
  std::optional<model::StorySceneDto> expected;
  try {
    expected = expectScene(pj::parseJson(text));
  } catch (const pj::JsonError&) {}
  check(scene == expected, "the strict scene form reads what the rules read");
  if (scene) {
    validate(*scene);
    roundTrip(*scene);
  }

  try {
    const auto message = pj::decodeJson<model::MessageDto>(text);
    if (message.scene) validate(*message.scene);
    roundTrip(message);
  } catch (const pj::JsonError&) {}

  decodeAndRoundTrip<model::MessagesPageDto>(text);
  decodeAndRoundTrip<model::TurnResultDto>(text);
  decodeAndRoundTrip<model::IntroDto>(text);
  decodeAndRoundTrip<model::TurnRequestDto>(text);
  return 0;
}
