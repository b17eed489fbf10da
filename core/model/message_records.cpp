/*
 * Hands out a stored beat's scene by reference into the message, so the message must outlive its
 * use.
 */
#include "core/model/message_records.hpp"

#include "core/model/scene_contract_exception.hpp"

namespace talvora::core::model {

const StorySceneDto& requireStoredScene(const MessageDto& message) {
  if (!message.scene) throw SceneContractException("Stored story beat is missing its canonical scene");
  return *message.scene;
}

}  // namespace talvora::core::model
