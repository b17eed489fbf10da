#pragma once
// One piece of streamed prose: the text of a scene block as the storyteller writes it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::network {

struct TurnStreamDelta {
  std::int32_t blockIndex = 0;
  std::string blockId;
  std::string type = "narration";
  std::string text;
  std::optional<std::string> speaker;
  std::optional<std::string> speakerId;
  std::optional<std::string> emotion;
  bool blockComplete = false;

  bool operator==(const TurnStreamDelta&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("block_index", &TurnStreamDelta::blockIndex), field("block_id", &TurnStreamDelta::blockId),
                  field("type", &TurnStreamDelta::type), field("text", &TurnStreamDelta::text),
                  field("speaker", &TurnStreamDelta::speaker), field("speaker_id", &TurnStreamDelta::speakerId),
                  field("emotion", &TurnStreamDelta::emotion),
                  field("block_complete", &TurnStreamDelta::blockComplete));
  }
};

}  // namespace talvora::core::network
