#pragma once
// The direct reading of a delta frame held to the general one (the frame's tree decoded as
// a record), for the tests and the fuzz target.

#include <optional>
#include <string_view>

#include "core/network/talvora_json.hpp"
#include "core/network/turn_stream_delta.hpp"
#include "platform/json/json_error.hpp"

namespace talvora::core::network::testing {

struct DeltaReadings {
  bool taken = false;   // the direct reading took the text
  bool agreed = false;  // and gave the tree's reading, or declined alike in both records
};

// Reads the text directly into a fresh record and into one an earlier delta left full:
// both must decline alike, or both give exactly what the tree gives.
inline DeltaReadings compareDeltaReadings(std::string_view text) {
  TurnStreamDelta fresh;
  TurnStreamDelta reused{.blockIndex = 9,
                         .blockId = "stale",
                         .type = "dialogue",
                         .text = "stale",
                         .speaker = "S",
                         .speakerId = "s1",
                         .emotion = "calm",
                         .blockComplete = true};
  const bool tookFresh = readDeltaText(text, fresh);
  const bool tookReused = readDeltaText(text, reused);
  if (tookFresh != tookReused) return {tookFresh, false};
  if (!tookFresh) return {false, true};
  std::optional<TurnStreamDelta> tree;
  try {
    tree = TalvoraJson::decode<TurnStreamDelta>(TalvoraJson::parse(text));
  } catch (const platform::json::JsonError&) {}
  return {true, tree && *tree == fresh && *tree == reused};
}

}  // namespace talvora::core::network::testing
