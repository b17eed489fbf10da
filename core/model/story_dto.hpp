/*
 * Carries one story's details as a plain value, with a table that ties each member to its JSON
 * key. The table and the members must be kept in step by hand. In a session list row,
 * sessionListTitle prefers this title to the row's own storyTitle unless it is blank.
 */
#pragma once
// A story as a card of the catalogue; also the "story" of a session list row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct StoryDto {
  std::string storyId;
  std::string title;
  std::string tagline;
  std::string synopsis;
  std::optional<std::string> genre;
  // Optional, so an absent count stays distinct from a count of 0.
  std::optional<std::int32_t> playCount;
  std::optional<std::string> coverUrl;
  std::optional<std::string> coverAssetUrl;
  std::optional<std::string> cardImageUrl;
  std::optional<std::string> sliderImageUrl;
  std::vector<std::string> tags;
  std::optional<std::string> creatorId;
  std::optional<std::string> creatorName;
  std::optional<double> rating;
  std::optional<std::int32_t> ratingCount;
  std::string language = "en";
  std::string ratingTier;

  // Compares every member, so a new one joins in by itself; a NaN rating makes a story unequal
  // even to itself.
  bool operator==(const StoryDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = StoryDto;
    return fields(field("story_id", &S::storyId), field("title", &S::title), field("tagline", &S::tagline),
                  field("synopsis", &S::synopsis), field("genre", &S::genre), field("play_count", &S::playCount),
                  field("cover_url", &S::coverUrl), field("cover_asset_url", &S::coverAssetUrl),
                  field("card_image_url", &S::cardImageUrl), field("slider_image_url", &S::sliderImageUrl),
                  field("tags", &S::tags), field("creator_id", &S::creatorId), field("creator_name", &S::creatorName),
                  field("rating", &S::rating), field("rating_count", &S::ratingCount), field("language", &S::language),
                  field("rating_tier", &S::ratingTier));
  }
};

}  // namespace talvora::core::model
