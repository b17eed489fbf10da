// Outside input through the scene contract and the records that carry scenes. The
// validator's verdict, down to the message of the first broken rule, is compared with a
// plain re-reading of the scene rules; it leaves its input unchanged; whatever decodes
// has the exact key sets of the strict scene form, encodes, and decodes again to an equal
// value whose text is the same. Run with scene_message.dict beside this file.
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

// A scene that decoded had exactly the keys of the strict form at every level.
void checkShape(const pj::JsonElement& tree) {
  check(keysAre(tree, {"schema_version", "blocks", "interaction"}), "scene keys");
  const pj::JsonElement blocks = *tree.find("blocks");
  for (const auto& block : blocks.elements()) {
    const auto type = block.find("type");
    if (type && type->stringContent() == "dialogue") {
      check(keysAre(block, {"block_id", "type", "text", "speaker_id", "speaker", "emotion"}), "dialogue block keys");
    } else {
      check(keysAre(block, {"block_id", "type", "text"}), "block keys");
    }
  }
  check(keysAre(*tree.find("interaction"), {"can_continue", "decision_required", "stop_reason"}), "interaction keys");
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
  } catch (const pj::JsonError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kUnits[] = {"a", " ", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE3\x80\x80"};
  const std::string input = tf::expandRuns(std::string_view(reinterpret_cast<const char*>(data), size), kUnits, 2,
                                           65535, std::size_t{1} << 20);
  const std::string_view text = input;

  try {
    const auto scene = pj::decodeJson<model::StorySceneDto>(text);
    checkShape(pj::parseJson(text));
    validate(scene);
    roundTrip(scene);
  } catch (const pj::JsonError&) {
  }

  try {
    const auto message = pj::decodeJson<model::MessageDto>(text);
    if (message.scene) validate(*message.scene);
    roundTrip(message);
  } catch (const pj::JsonError&) {
  }

  decodeAndRoundTrip<model::MessagesPageDto>(text);
  decodeAndRoundTrip<model::TurnResultDto>(text);
  decodeAndRoundTrip<model::IntroDto>(text);
  decodeAndRoundTrip<model::TurnRequestDto>(text);
  return 0;
}
