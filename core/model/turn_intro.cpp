/*
 * Hands out the opening's scene by reference, testing ready first; the reference is valid only
 * while the intro keeps that scene.
 */
#include "core/model/turn_intro.hpp"

#include "core/model/scene_contract_exception.hpp"

namespace talvora::core::model {

const StorySceneDto& requireOpeningScene(const IntroDto& intro) {
  if (!intro.ready) throw SceneContractException("Opening response is not ready");
  if (!intro.scene) throw SceneContractException("Ready opening response is missing its required scene");
  return *intro.scene;
}

}  // namespace talvora::core::model
