/*
 * Picks the image for a story's card and enforces the limits a story must keep; neither method
 * changes the record, and check() stops at the first broken rule by throwing.
 */
#include "core/model/creator/creator_story.hpp"

#include <stdexcept>

#include "core/model/creator/creator_text.hpp"

namespace talvora::core::model {

std::optional<std::string> CreatorStoryDto::cardArt() const {
  // The order of this list is the order of preference: a card URL of spaces only is passed over
  // like an absent one, and the cover URL is tried next.
  for (const auto* url : {&cardImageUrl, &coverUrl, &sliderImageUrl}) {
    if (!*url) continue;
    const std::string_view trimmed = creatorTrim(**url);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

void CreatorStoryDto::check() const {
  if (encounterPolicy.scope() != EncounterPolicyScope::STORY) {
    throw std::invalid_argument("story encounter_policy.scope must be story");
  }
  if (completeness < 0 || completeness > 100)
    throw std::invalid_argument("story completeness must be between 0 and 100");
  if (blockingErrors < 0) throw std::invalid_argument("story blocking_errors must not be negative");
  if (warnings < 0) throw std::invalid_argument("story warnings must not be negative");
}

}  // namespace talvora::core::model
