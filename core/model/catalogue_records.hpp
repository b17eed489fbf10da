#pragma once
// Answers of the catalogue calls: the discovery feed, a discovery search and a page of
// saved stories, each a list of story cards.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/story_dto.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct FeedDto {
  std::vector<StoryDto> stories;
  std::vector<StoryDto> featured;
  std::vector<StoryDto> recommended;
  std::optional<std::int32_t> total;

  bool operator==(const FeedDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("stories", &FeedDto::stories), field("featured", &FeedDto::featured),
                  field("recommended", &FeedDto::recommended), field("total", &FeedDto::total));
  }
};

struct StoriesPageDto {
  std::vector<StoryDto> stories;
  std::optional<std::int32_t> total;

  bool operator==(const StoriesPageDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("stories", &StoriesPageDto::stories), field("total", &StoriesPageDto::total));
  }
};

// Unlike the feed and the search, a saved-stories page always has a total.
struct SavedStoriesPageDto {
  std::vector<StoryDto> stories;
  std::int32_t total = 0;
  std::int32_t page = 1;
  std::int32_t perPage = 20;
  bool hasMore = false;

  bool operator==(const SavedStoriesPageDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("stories", &SavedStoriesPageDto::stories), field("total", &SavedStoriesPageDto::total),
                  field("page", &SavedStoriesPageDto::page), field("per_page", &SavedStoriesPageDto::perPage),
                  field("has_more", &SavedStoriesPageDto::hasMore));
  }
};

}  // namespace talvora::core::model
