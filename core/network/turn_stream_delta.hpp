#pragma once
// One piece of streamed prose: the text of a scene block as the storyteller writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Reads a delta straight from its frame's text (valid UTF-8) into `out`, without a tree,
// for the usual shape of one: an object of the record's own keys, each once and written
// without escapes, whose values are strings (escapes read), a plain non-negative integer
// for the index, true or false for the flag, or null. True when it read the text, `out`
// then holding just what decoding the text's tree gives; false for any other text, `out`
// then holding anything, and the caller decodes through the tree.
bool readDeltaText(std::string_view text, TurnStreamDelta& out);

}  // namespace talvora::core::network
