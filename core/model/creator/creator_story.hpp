#pragma once
// The creator's own stories as the stories endpoint lists them. A story checks its rules
// whenever it is read (check() for one built in code); its encounter policy goes through
// the strict policy codec.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/creator/checked_record_codec.hpp"
#include "core/model/creator/encounter_policy.hpp"
#include "core/model/record_members.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct CreatorStoryDto {
  static constexpr std::string_view kRecordName = "CreatorStoryDto";

  EncounterPolicyDto encounterPolicy;
  std::string storyId;
  std::string id;
  std::string title;
  std::string tagline;
  std::string status;  // the backend's word, any text
  std::optional<std::string> coverUrl;
  std::optional<std::string> cardImageUrl;
  std::optional<std::string> sliderImageUrl;
  std::int32_t completeness = 0;
  std::int32_t blockingErrors = 0;
  std::int32_t warnings = 0;
  bool publishReady = false;
  std::optional<std::int32_t> currentVersion;
  std::optional<std::int32_t> latestVersion;

  bool operator==(const CreatorStoryDto&) const = default;

  // The image for the story's card: the first of the card, cover and slider URLs that is
  // not empty once trimmed, trimmed; null when none is. Computed, never written.
  std::optional<std::string> cardArt() const;

  // Throws std::invalid_argument, first failing rule first: a story-scope policy,
  // completeness 0..100, no negative error or warning count.
  void check() const;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = CreatorStoryDto;
    return fields(required("encounter_policy", &S::encounterPolicy), field("story_id", &S::storyId),
                  field("_id", &S::id), field("title", &S::title), field("tagline", &S::tagline),
                  field("status", &S::status), field("cover_url", &S::coverUrl),
                  field("card_image_url", &S::cardImageUrl), field("slider_image_url", &S::sliderImageUrl),
                  required("completeness", &S::completeness), required("blocking_errors", &S::blockingErrors),
                  required("warnings", &S::warnings), required("publish_ready", &S::publishReady),
                  field("current_version", &S::currentVersion), field("latest_version", &S::latestVersion));
  }
};

struct CreatorStoriesDto {
  static constexpr std::string_view kRecordName = "CreatorStoriesDto";

  std::vector<CreatorStoryDto> stories;

  bool operator==(const CreatorStoriesDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("stories", &CreatorStoriesDto::stories));
  }
};

}  // namespace talvora::core::model

namespace talvora::platform::json {

template <>
struct JsonCodec<core::model::CreatorStoryDto> : core::model::CheckedRecordCodec<core::model::CreatorStoryDto> {};

}  // namespace talvora::platform::json
