/*
 * Holds the text, range and order rules of a world and of its rating and safety parts. Each check
 * looks at its own record and throws at the first fault. CreatorWorldDto::check() does not call
 * the checks of the nested rating and profile, so a world built in code needs those called as
 * well.
 */
#include "core/model/creator/creator_world.hpp"

#include <stdexcept>

#include "core/model/creator/creator_text.hpp"

namespace talvora::core::model {

std::string_view entryName(CreatorWorldRatingTier tier) {
  switch (tier) {
    case CreatorWorldRatingTier::EVERYONE: return "EVERYONE";
    case CreatorWorldRatingTier::TEEN: return "TEEN";
    case CreatorWorldRatingTier::MATURE: return "MATURE";
    case CreatorWorldRatingTier::ADULT: return "ADULT";
  }
  return "?";
}

void CreatorWorldContentRatingDto::check() const {
  for (const auto* themes : {&allowedThemes, &disallowedThemes}) {
    for (const auto& theme : *themes) {
      if (!isTrimmedNonBlank(theme))
        throw std::invalid_argument("world rating themes must be nonblank trimmed strings");
    }
  }
}

void CreatorWorldSafetyProfileDto::check() const {
  for (const std::int32_t level : {violenceLevel, sexualContentLevel, languageLevel, psychologicalIntensity}) {
    if (level < 0 || level > 5) throw std::invalid_argument("world safety levels must be integers from 0 through 5");
  }
}

void CreatorWorldDto::check() const {
  if (encounterPolicy.scope() != EncounterPolicyScope::WORLD) {
    throw std::invalid_argument("world encounter_policy.scope must be world");
  }
  // Comparing neighbours is enough, because strict order carries along the list: {"b", "a"} and
  // {"a", "a"} both fail. Starting at 1 lets an empty or one-item list pass without a comparison.
  for (std::size_t i = 1; i < blockedTopics.size(); ++i) {
    if (!platform::text::lessUtf16(blockedTopics[i - 1], blockedTopics[i])) {
      throw std::invalid_argument("world blocked topics must be unique and sorted");
    }
  }
  for (const auto& topic : blockedTopics) {
    if (!isTrimmedNonBlank(topic) || !isLowerCase(topic)) {
      throw std::invalid_argument("world blocked topics must be nonblank normalized strings");
    }
  }
}

}  // namespace talvora::core::model
