#pragma once
// Transcript messages and pages of them. MessageDto is also what the transcript cache
// stores: its encoded text reads back to an equal message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/guest_encounter.hpp"
#include "core/model/scene_records.hpp"
#include "core/model/turn_choices.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct MessageDto {
  std::string messageId;
  std::string id;    // the backend's record id ("_id")
  std::string role;  // "user", "assistant", "system"
  std::string content;
  std::string messageType;  // "user_input", "scene", "passive_continue"
  std::optional<std::string> speaker;
  std::optional<StorySceneDto> scene;
  std::optional<platform::json::JsonObject> cinematic;
  std::optional<platform::json::JsonObject> actionMeta;
  std::optional<ChoiceMetaDto> choiceMeta;
  std::optional<GuestEncounterEnvelopeDto> encounter;

  // messageId when it has any character at all (white space counts), else id.
  std::string effectiveId() const { return messageId.empty() ? id : messageId; }

  bool operator==(const MessageDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("message_id", &MessageDto::messageId), field("_id", &MessageDto::id),
                  field("role", &MessageDto::role), field("content", &MessageDto::content),
                  field("message_type", &MessageDto::messageType), field("speaker", &MessageDto::speaker),
                  field("scene", &MessageDto::scene), field("cinematic", &MessageDto::cinematic),
                  field("action_meta", &MessageDto::actionMeta), field("choice_meta", &MessageDto::choiceMeta),
                  field("encounter", &MessageDto::encounter));
  }
};

struct MessagesPageDto {
  std::vector<MessageDto> messages;
  std::optional<std::int32_t> total;
  std::optional<std::string> turnHead;

  bool operator==(const MessagesPageDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("messages", &MessagesPageDto::messages), field("total", &MessagesPageDto::total),
                  field("turn_head", &MessagesPageDto::turnHead));
  }
};

// The scene of a stored story beat; throws SceneContractException when it has none.
const StorySceneDto& requireStoredScene(const MessageDto& message);
const StorySceneDto& requireStoredScene(const MessageDto&&) = delete;

}  // namespace talvora::core::model
