// Outside input through the scene contract and the records that carry scenes: whatever
// decodes must survive validation without harm, encode, and decode again to an equal
// value whose text is the same. Run with scene_message.dict beside this file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/model/message_records.hpp"
#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_records.hpp"
#include "core/model/scene_validator.hpp"
#include "core/model/turn_intro.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"

namespace {

namespace model = talvora::core::model;
namespace pj = talvora::platform::json;

void check(bool ok) {
  if (!ok) std::abort();
}

// True when the scene passes the content rules; they never change it.
bool validate(const model::StorySceneDto& scene) {
  const model::StorySceneDto before = scene;
  bool valid = true;
  try {
    check(&model::requireValidScene(scene) == &scene);
  } catch (const model::SceneContractException&) {
    valid = false;
  }
  check(scene == before);
  return valid;
}

template <class T>
void roundTrip(const T& value) {
  const std::string written = pj::encodeJson(value);
  const T again = pj::decodeJson<T>(written);  // a JsonError here is a fault: no catch
  check(again == value);
  check(pj::encodeJson(again) == written);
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  try {
    const auto scene = pj::decodeJson<model::StorySceneDto>(text);
    const bool valid = validate(scene);
    roundTrip(scene);
    check(validate(pj::decodeJson<model::StorySceneDto>(pj::encodeJson(scene))) == valid);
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
