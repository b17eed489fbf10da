#pragma once
// A scene turned into the ordered list of timed pieces that the player shows one at a
// time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feature/session/story_scene_records.hpp"

namespace talvora::feature::session {

struct StoryCue {
  std::string id;  // block id, ":", the piece's index within its block
  std::string blockId;
  std::int32_t blockIndex = 0;
  std::string type;
  std::optional<std::string> speaker;
  std::optional<std::string> speakerId;
  std::optional<std::string> emotion;
  std::string text;
  std::int64_t durationMs = 0;  // story milliseconds at speed 1.0, closing hold included
  bool paragraphEnd = false;
  bool operator==(const StoryCue&) const = default;
};

// In scene order; a block whose text yields no piece gives no cue but keeps its index.
std::vector<StoryCue> buildStoryCues(const StorySceneDto& scene);

// How long a piece stays: its reading time (at least 1400 ms) plus its closing hold.
std::int64_t storyCueDurationMs(std::string_view text, bool paragraphEnd);

}  // namespace talvora::feature::session
