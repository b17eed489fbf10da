#pragma once
// The opening of a session: its text, scene and raw cinematic JSON once it is ready.

#include <optional>
#include <string>

#include "core/model/scene_records.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct IntroDto {
  std::string intro;
  std::optional<StorySceneDto> scene;  // needed once ready
  std::optional<platform::json::JsonObject> cinematic;
  bool ready = false;
  bool alreadyExists = false;
  std::optional<std::string> turnHead;  // unlike a turn result's, null when absent
  std::string assistantMessageId;

  bool operator==(const IntroDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("intro", &IntroDto::intro), field("scene", &IntroDto::scene),
                  field("cinematic", &IntroDto::cinematic), field("ready", &IntroDto::ready),
                  field("already_exists", &IntroDto::alreadyExists), field("turn_head", &IntroDto::turnHead),
                  field("assistant_message_id", &IntroDto::assistantMessageId));
  }
};

// The opening scene; throws SceneContractException when the opening is not ready or,
// ready, has no scene. Content rules are requireValidScene's.
const StorySceneDto& requireOpeningScene(const IntroDto& intro);
const StorySceneDto& requireOpeningScene(const IntroDto&&) = delete;

}  // namespace talvora::core::model
