#pragma once
// A validated procedural stage: seeded nodes on a unit stage and the timed cues that
// make them enter, leave, take focus or be revealed; and what the stage shows at one
// moment of playback.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

struct ProceduralNode {
  std::string id;
  std::string type;
  std::string templateId;
  std::array<float, 4> bounds{};                  // x, y, width, height as stage fractions
  std::vector<std::string> palette;               // 1 to 8 "#rrggbb" colours, in manifest order
  std::map<std::string, std::string> parameters;  // value: the JSON literal's text
  std::int32_t z = 0;
  std::optional<std::string> phase;  // clue nodes only
  bool operator==(const ProceduralNode&) const = default;
};

struct ProceduralCue {
  std::string kind;
  std::string nodeId;
  std::int32_t atMs = 0;
  std::string blockId;
  bool operator==(const ProceduralCue&) const = default;
};

struct ProceduralScene {
  std::string sceneId;
  std::string manifestHash;
  std::uint64_t seed = 0;  // below 2^53
  std::string lighting;
  std::string weather;
  std::string camera;
  std::vector<ProceduralNode> nodes;  // by z, then id
  std::vector<ProceduralCue> cues;    // the manifest's, then the extra ones
  bool operator==(const ProceduralScene&) const = default;
};

struct ProceduralFrame {
  std::vector<ProceduralNode> nodes;  // the visible ones, by z, then id
  std::optional<std::string> focusedNodeId;
  float cameraOffsetX = 0.0f;  // added to each node's x before it is drawn
  float cameraOffsetY = 0.0f;
  bool operator==(const ProceduralFrame&) const = default;
};

// The strict reading of a manifest: every rule must hold, or there is no scene at all
// (nullopt), never a repaired one. The extra cues follow the manifest's own. A missing
// manifest gives nullopt; missing extra cues count as none. Never throws.
std::optional<ProceduralScene> parseProceduralScene(const std::optional<platform::json::JsonElement>& manifest,
                                                    const std::optional<platform::json::JsonElement>& extraCues);

// Which nodes are on stage after `elapsedMs` of playback (clamped to 0..3600000), which
// one has focus, and how far the camera has moved (0 unless motion is enabled).
ProceduralFrame proceduralFrame(const ProceduralScene& scene, std::int64_t elapsedMs, bool motionEnabled);

}  // namespace talvora::feature::session
