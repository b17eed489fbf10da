/*
 * Records an ending as a plain value: descriptive texts, lists of strings and two JSON objects,
 * with a table that ties each member to its key. SessionDto and TurnResultDto both hold it as an
 * optional, so having no outcome is distinct from an outcome whose texts are empty.
 */
#pragma once
// How a story ended for the reader, nested in sessions and in the turn that ends it.

#include <string>
#include <vector>

#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct StoryOutcomeDto {
  std::string endingKey;
  std::string title;
  std::string summary;
  std::string tone;
  std::string participantStatus;
  std::vector<std::string> survivors;
  std::vector<std::string> deaths;
  // Kept whole, as sent.
  platform::json::JsonObject mission;
  platform::json::JsonObject mystery;
  std::vector<std::string> epilogueFacts;

  // Lists compare element by element in order, so the same survivors in another order make a
  // different outcome.
  bool operator==(const StoryOutcomeDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("ending_key", &StoryOutcomeDto::endingKey), field("title", &StoryOutcomeDto::title),
                  field("summary", &StoryOutcomeDto::summary), field("tone", &StoryOutcomeDto::tone),
                  field("participant_status", &StoryOutcomeDto::participantStatus),
                  field("survivors", &StoryOutcomeDto::survivors), field("deaths", &StoryOutcomeDto::deaths),
                  field("mission", &StoryOutcomeDto::mission), field("mystery", &StoryOutcomeDto::mystery),
                  field("epilogue_facts", &StoryOutcomeDto::epilogueFacts));
  }
};

}  // namespace talvora::core::model
