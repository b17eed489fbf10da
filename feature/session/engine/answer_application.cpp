#include "feature/session/engine/answer_application.hpp"

#include <exception>
#include <optional>
#include <string>

#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_validator.hpp"
#include "feature/session/engine/session_transitions.hpp"

namespace talvora::feature::session {
namespace {

// Why an answer breaks the scene contract; nothing when its scene is there and valid.
std::exception_ptr sceneContractBreach(const core::model::TurnResultDto& result) {
  using core::model::SceneContractException;
  if (!result.response || !result.response->scene) {
    return std::make_exception_ptr(SceneContractException("Turn response is missing its required scene"));
  }
  try {
    core::model::requireValidScene(*result.response->scene);
  } catch (const SceneContractException&) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool applyAnswer(SessionStateHolder& holder, const TurnResultReducer& reducer,
                 StoryPlaybackCheckpointCoordinator& checkpoint, const core::model::TurnResultDto& result) {
  const std::exception_ptr breach = sceneContractBreach(result);
  // The key is taken only for an answer that passed the checks.
  const std::optional<std::string> key = breach ? std::nullopt : std::optional<std::string>(holder.nextKey());
  if (!holder.step(answerApplied, reducer, result, breach, key)) return false;
  checkpoint.setLatestAssistantMessageId(result.assistantMessageId);
  return true;
}

}  // namespace talvora::feature::session
