/*
 * Reads two things out of a turn result: the manifest hash buried in the raw cinematic JSON, and
 * the reply's scene. A gap on the way to the hash gives an empty result, while a missing scene
 * throws.
 */
#include "core/model/turn_result.hpp"

#include "core/model/scene_contract_exception.hpp"

namespace talvora::core::model {

namespace {

std::optional<platform::json::JsonElement> objectMember(const platform::json::JsonElement& object,
                                                        std::string_view key) {
  // A missing key and a value that is not an object look the same to the caller, so one test per
  // step is enough.
  auto member = object.find(key);
  if (!member || !member->isObject()) return std::nullopt;
  return member;
}

}  // namespace

std::optional<std::string> visualManifestHash(const TurnResultDto& result) {
  if (!result.response || !result.response->cinematic) return std::nullopt;
  const auto visual = objectMember(*result.response->cinematic, "visual");
  if (!visual) return std::nullopt;
  const auto manifest = objectMember(*visual, "procedural_manifest");
  if (!manifest) return std::nullopt;
  const auto hash = manifest->find("manifest_hash");
  if (!hash) return std::nullopt;
  // A null is a primitive too; its text "null" equals no pinned hash.
  if (hash->isNull()) return std::string("null");
  const auto text = hash->primitiveText();
  // Reached when the hash has no primitive text, as with an object or array.
  if (!text) return std::nullopt;
  return std::string(*text);
}

const StorySceneDto& requireTurnScene(const TurnResultDto& result) {
  if (!result.response || !result.response->scene) {
    throw SceneContractException("Turn response is missing its required scene");
  }
  return *result.response->scene;
}

}  // namespace talvora::core::model
