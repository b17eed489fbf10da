#pragma once
// The rules panel of a session's story world, and the reader guide it carries (shared
// with the creator's world record).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct RatingTierDto {
  std::string tier;  // not checked against any list

  bool operator==(const RatingTierDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("tier", &RatingTierDto::tier));
  }
};

struct ReaderGuideItemDto {
  static constexpr std::string_view kRecordName = "ReaderGuideItemDto";
  static constexpr std::string_view WORLD_MECHANICS = "world_mechanics";
  static constexpr std::string_view POWERS_TECHNOLOGY = "powers_technology";
  static constexpr std::string_view SOCIETY_CUSTOMS = "society_customs";
  static constexpr std::string_view HOW_TO_PLAY = "how_to_play";
  static constexpr std::array<std::string_view, 4> categories{WORLD_MECHANICS, POWERS_TECHNOLOGY, SOCIETY_CUSTOMS,
                                                              HOW_TO_PLAY};

  std::string category{WORLD_MECHANICS};  // any text is kept as sent
  std::string title;
  std::string body;

  bool operator==(const ReaderGuideItemDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using I = ReaderGuideItemDto;
    return fields(field("category", &I::category), field("title", &I::title), field("body", &I::body));
  }
};

struct ReaderGuideDto {
  static constexpr std::string_view kRecordName = "ReaderGuideDto";
  std::int32_t schemaVersion = 1;  // not checked
  std::vector<ReaderGuideItemDto> items;

  bool operator==(const ReaderGuideDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("schema_version", &ReaderGuideDto::schemaVersion), field("items", &ReaderGuideDto::items));
  }
};

// Blocked topics must be texts; rules and facts may be any JSON value, null included.
// Nothing is sorted, deduplicated or checked.
struct RulesPanelDto {
  std::string worldTitle;
  RatingTierDto rating;
  std::vector<std::string> blockedTopics;
  std::vector<platform::json::JsonElement> signatureRules;
  std::vector<platform::json::JsonElement> canonRules;
  std::vector<platform::json::JsonElement> globalFacts;
  ReaderGuideDto readerGuide;

  bool operator==(const RulesPanelDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = RulesPanelDto;
    return fields(field("world_title", &P::worldTitle), field("rating", &P::rating),
                  field("blocked_topics", &P::blockedTopics), field("signature_rules", &P::signatureRules),
                  field("canon_rules", &P::canonRules), field("global_facts", &P::globalFacts),
                  field("reader_guide", &P::readerGuide));
  }
};

// The data of the rules-panel call.
struct RulesPanelResponseDto {
  RulesPanelDto rulesPanel;

  bool operator==(const RulesPanelResponseDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("rules_panel", &RulesPanelResponseDto::rulesPanel));
  }
};

}  // namespace talvora::core::model
