#pragma once
// The creator's worlds: facts, content rating, safety profile, reader guide and encounter
// policy. A world, its content rating and its safety profile check their rules whenever
// they are read (check() for one built in code), the nested ones first; so a list of
// worlds is read whole and valid, or not at all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/creator/checked_record_codec.hpp"
#include "core/model/creator/encounter_policy.hpp"
#include "core/model/record_members.hpp"
#include "core/model/rules_panel.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

enum class CreatorWorldRatingTier { EVERYONE, TEEN, MATURE, ADULT };

constexpr auto jsonEnumNames(CreatorWorldRatingTier) {
  using T = CreatorWorldRatingTier;
  return platform::json::enumNames<T>(
      {{T::EVERYONE, "everyone"}, {T::TEEN, "teen"}, {T::MATURE, "mature"}, {T::ADULT, "adult"}});
}

std::string_view entryName(CreatorWorldRatingTier tier);

struct WorldFactDto {
  static constexpr std::string_view kRecordName = "WorldFactDto";

  std::string type;
  std::string fact;

  bool operator==(const WorldFactDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("type", &WorldFactDto::type), field("fact", &WorldFactDto::fact));
  }
};

// Themes are free in case, order and repeats, and one may stand in both lists.
struct CreatorWorldContentRatingDto {
  static constexpr std::string_view kRecordName = "CreatorWorldContentRatingDto";

  CreatorWorldRatingTier tier = CreatorWorldRatingTier::EVERYONE;  // required: never defaulted on read
  std::vector<std::string> allowedThemes;
  std::vector<std::string> disallowedThemes;

  bool operator==(const CreatorWorldContentRatingDto&) const = default;

  // Throws std::invalid_argument unless every theme is non-blank and trimmed.
  void check() const;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using R = CreatorWorldContentRatingDto;
    return fields(required("tier", &R::tier), required("allowed_themes", &R::allowedThemes),
                  required("disallowed_themes", &R::disallowedThemes));
  }
};

struct CreatorWorldSafetyProfileDto {
  static constexpr std::string_view kRecordName = "CreatorWorldSafetyProfileDto";

  std::int32_t violenceLevel = 0;
  std::int32_t sexualContentLevel = 0;
  std::int32_t languageLevel = 0;
  std::int32_t psychologicalIntensity = 0;

  bool operator==(const CreatorWorldSafetyProfileDto&) const = default;

  // Throws std::invalid_argument unless every level is 0..5.
  void check() const;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = CreatorWorldSafetyProfileDto;
    return fields(
        required("violence_level", &P::violenceLevel), required("sexual_content_level", &P::sexualContentLevel),
        required("language_level", &P::languageLevel), required("psychological_intensity", &P::psychologicalIntensity));
  }
};

struct CreatorWorldDto {
  static constexpr std::string_view kRecordName = "CreatorWorldDto";

  EncounterPolicyDto encounterPolicy;
  CreatorWorldContentRatingDto contentRating;
  std::vector<std::string> blockedTopics;
  CreatorWorldSafetyProfileDto safetyProfile;
  std::string id;
  std::string worldId;
  std::string title = "Untitled World";
  std::string description;
  std::vector<WorldFactDto> facts;
  std::vector<std::string> assetIds;
  ReaderGuideDto readerGuide;
  std::string status = "active";
  bool chatEnabled = false;

  bool operator==(const CreatorWorldDto&) const = default;

  // Throws std::invalid_argument, first failing rule first: a world-scope policy; blocked
  // topics strictly ascending by UTF-16 code unit; each topic non-blank, trimmed and in
  // lower case.
  void check() const;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using W = CreatorWorldDto;
    return fields(required("encounter_policy", &W::encounterPolicy), required("content_rating", &W::contentRating),
                  required("blocked_topics", &W::blockedTopics), required("safety_profile", &W::safetyProfile),
                  field("_id", &W::id), field("world_id", &W::worldId), field("title", &W::title),
                  field("description", &W::description), field("facts", &W::facts), field("asset_ids", &W::assetIds),
                  field("reader_guide", &W::readerGuide), field("status", &W::status),
                  field("chat_enabled", &W::chatEnabled));
  }
};

struct CreatorWorldsDto {
  static constexpr std::string_view kRecordName = "CreatorWorldsDto";

  std::vector<CreatorWorldDto> worlds;

  bool operator==(const CreatorWorldsDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(required("worlds", &CreatorWorldsDto::worlds));
  }
};

}  // namespace talvora::core::model

namespace talvora::platform::json {

template <>
struct JsonCodec<core::model::CreatorWorldContentRatingDto>
    : core::model::CheckedRecordCodec<core::model::CreatorWorldContentRatingDto> {};
template <>
struct JsonCodec<core::model::CreatorWorldSafetyProfileDto>
    : core::model::CheckedRecordCodec<core::model::CreatorWorldSafetyProfileDto> {};
template <>
struct JsonCodec<core::model::CreatorWorldDto> : core::model::CheckedRecordCodec<core::model::CreatorWorldDto> {};

}  // namespace talvora::platform::json
