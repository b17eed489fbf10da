#pragma once
// The stage of one scene as the storyteller describes it in the "cinematic" object:
// image layers, the characters on stage, named regions, lighting and weather, an
// optional procedural stage, and the spoken lines with their mouth shapes. Read
// tolerantly: nothing is rejected, bad parts take defaults or are dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feature/session/scene/procedural_scene.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

struct SceneLayer {
  std::string imageUrl;  // never empty
  float opacity = 1.0f;
  float blur = 0.0f;
  std::string fit = "cover";  // "contain" shows the whole image; anything else crops
  std::string role = "background";
  float scale = 1.0f;
  float positionX = 0.5f;  // centre of the box as stage fractions
  float positionY = 0.5f;
  float widthRatio = 1.0f;  // 0.01 to 1
  float heightRatio = 1.0f;
  std::int32_t zIndex = 0;
  std::string motionMode = "static";
  float motionAmount = 0.0f;  // 0 to 1
  bool operator==(const SceneLayer&) const = default;
};

// A layer's motion at one moment; computed by the stage, never by the parser.
struct SceneLayerTransform {
  float offsetXRatio = 0.0f;
  float offsetYRatio = 0.0f;
  float scaleMultiplier = 1.0f;
  bool operator==(const SceneLayerTransform&) const = default;
};

struct ScenePortrait {
  std::string speakerId;  // never empty
  std::string name;
  std::optional<std::string> imageUrl;  // the picture for the character's current emotion
  std::string position = "center";
  std::vector<std::pair<std::string, std::string>> expressionUrls;  // emotion -> address, input order
  bool operator==(const ScenePortrait&) const = default;
};

struct SceneHotspot {
  std::string label;  // never empty
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.15f;
  float height = 0.15f;
  bool operator==(const SceneHotspot&) const = default;
};

struct Viseme {
  std::int32_t startMs = 0;
  std::int32_t endMs = 0;
  float openness = 0.3f;  // 0 closed to 1 wide open
  bool operator==(const Viseme&) const = default;
};

struct SceneSpeech {
  std::string speakerId;  // empty when the line names no speaker
  std::string emotion = "neutral";
  std::vector<Viseme> visemes;
  bool hasVoice = false;
  bool operator==(const SceneSpeech&) const = default;
};

// The default value is the empty scene.
struct CinematicScene {
  std::vector<SceneLayer> layers;  // by zIndex, then imageUrl in UTF-16 order
  std::vector<ScenePortrait> portraits;
  std::optional<std::string> lighting;
  std::optional<std::string> weather;
  std::vector<SceneHotspot> hotspots;
  std::vector<SceneSpeech> dialogue;
  std::optional<ProceduralScene> procedural;
  std::int32_t version = 0;  // one more with every parse of a present object
  bool operator==(const CinematicScene&) const = default;
};

// One version on; wraps rather than overflows.
inline std::int32_t nextVersion(std::int32_t version) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(version) + 1U);
}

// An absent object (or JSON null) returns `previous` as it is. Otherwise the result is
// the new scene, replacing every part of the previous one, or, when the object yields
// nothing at all, the previous scene; its version is previous.version + 1 either way.
CinematicScene parseCinematicScene(const std::optional<platform::json::JsonElement>& cinematic,
                                   const CinematicScene& previous);

// Trimmed, lower-cased, a few synonyms folded: "calm" -> "neutral", "surprise" ->
// "surprised", "scared" -> "fear", "excited" -> "happy"; blank or absent -> "neutral".
std::string normalizeSceneEmotion(std::optional<std::string_view> emotion);

}  // namespace talvora::feature::session
