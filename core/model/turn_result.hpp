#pragma once
// The backend's answer to one turn: the storyteller's reply with its scene, choices and
// raw cinematic JSON, plus progress, journal entries, the ending and the new turn head.

#include <optional>
#include <string>
#include <vector>

#include "core/model/guest_encounter.hpp"
#include "core/model/progress_records.hpp"
#include "core/model/scene_records.hpp"
#include "core/model/story_outcome.hpp"
#include "core/model/turn_choices.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct TurnResponseBodyDto {
  std::string content;
  std::string role = "assistant";
  std::optional<StorySceneDto> scene;
  std::vector<ChoiceDto> choices;
  std::optional<platform::json::JsonArray> stateChanges;
  bool isCliffhanger = false;
  std::optional<std::string> cliffhangerText;
  std::optional<platform::json::JsonObject> cinematic;
  std::optional<GuestEncounterEnvelopeDto> encounter;

  bool operator==(const TurnResponseBodyDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("content", &TurnResponseBodyDto::content), field("role", &TurnResponseBodyDto::role),
                  field("scene", &TurnResponseBodyDto::scene), field("choices", &TurnResponseBodyDto::choices),
                  field("state_changes", &TurnResponseBodyDto::stateChanges),
                  field("is_cliffhanger", &TurnResponseBodyDto::isCliffhanger),
                  field("cliffhanger_text", &TurnResponseBodyDto::cliffhangerText),
                  field("cinematic", &TurnResponseBodyDto::cinematic),
                  field("encounter", &TurnResponseBodyDto::encounter));
  }
};

struct TurnResultDto {
  std::optional<platform::json::JsonObject> message;
  std::optional<TurnResponseBodyDto> response;
  std::optional<ProgressDto> progress;
  std::vector<platform::json::JsonObject> journalEntries;
  std::optional<platform::json::JsonObject> storyState;
  std::optional<StoryOutcomeDto> storyOutcome;
  std::string turnHead;  // unlike an intro's, never null
  std::string assistantMessageId;

  bool operator==(const TurnResultDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("message", &TurnResultDto::message), field("response", &TurnResultDto::response),
                  field("progress", &TurnResultDto::progress), field("journal_entries", &TurnResultDto::journalEntries),
                  field("story_state", &TurnResultDto::storyState),
                  field("story_outcome", &TurnResultDto::storyOutcome), field("turn_head", &TurnResultDto::turnHead),
                  field("assistant_message_id", &TurnResultDto::assistantMessageId));
  }
};

// The text of response.cinematic.visual.procedural_manifest.manifest_hash, where each
// step must be an object and the hash a primitive (null reads as "null"); nothing
// otherwise.
std::optional<std::string> visualManifestHash(const TurnResultDto& result);

// The reply's scene; throws SceneContractException when the result has no reply or the
// reply no scene. Content rules are requireValidScene's.
const StorySceneDto& requireTurnScene(const TurnResultDto& result);
const StorySceneDto& requireTurnScene(const TurnResultDto&&) = delete;

}  // namespace talvora::core::model
