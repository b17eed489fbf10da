#pragma once
// The story state beside a session: chapters, relationships, cast relations, inventory,
// mysteries and the time gates that hold parts of the story back. Relationships, cast
// relations, inventory entries and clues stay JSON trees, exactly as sent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct SidebarProgressDto {
  std::int32_t chapterCurrent = 1;  // the first chapter is 1
  std::int32_t chapterTotal = 0;

  bool operator==(const SidebarProgressDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("chapter_current", &SidebarProgressDto::chapterCurrent),
                  field("chapter_total", &SidebarProgressDto::chapterTotal));
  }
};

struct MysteryDto {
  std::string mysteryId;
  std::string id;  // "_id"
  std::string title;
  std::string description;
  std::int32_t totalClues = 0;  // below 1: counting clues never solves it
  std::int32_t cluesFound = 0;
  std::vector<platform::json::JsonObject> clues;
  bool solved = false;
  std::string status = "open";

  // mysteryId when it holds any character (blanks count), else id.
  const std::string& effectiveId() const { return mysteryId.empty() ? id : mysteryId; }
  // The larger of cluesFound and the number of clue entries.
  std::int32_t effectiveCluesFound() const;
  // solved, or status exactly "solved", or enough clues for a positive total.
  bool isSolved() const;

  bool operator==(const MysteryDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using M = MysteryDto;
    return fields(field("mystery_id", &M::mysteryId), field("_id", &M::id), field("title", &M::title),
                  field("description", &M::description), field("total_clues", &M::totalClues),
                  field("clues_found", &M::cluesFound), field("clues", &M::clues), field("solved", &M::solved),
                  field("status", &M::status));
  }
};

struct TimeGateDto {
  std::string gateId;
  std::string label;
  std::optional<std::string> availableAt;  // not parsed as a time
  std::optional<std::string> availableAtLabel;
  std::string reason;
  std::string alternative;

  bool operator==(const TimeGateDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using G = TimeGateDto;
    return fields(field("gate_id", &G::gateId), field("label", &G::label), field("available_at", &G::availableAt),
                  field("available_at_label", &G::availableAtLabel), field("reason", &G::reason),
                  field("alternative", &G::alternative));
  }
};

// One bad mystery, time gate or clue fails the whole record; inventory entries may be
// any value, null included.
struct SidebarStateDto {
  std::optional<SidebarProgressDto> progress;
  platform::json::JsonObject relationships;
  platform::json::JsonObject castRelations;
  std::vector<platform::json::JsonElement> inventory;
  std::vector<MysteryDto> mysteries;
  std::vector<TimeGateDto> timeGates;

  bool operator==(const SidebarStateDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = SidebarStateDto;
    return fields(field("progress", &S::progress), field("relationships", &S::relationships),
                  field("cast_relations", &S::castRelations), field("inventory", &S::inventory),
                  field("mysteries", &S::mysteries), field("time_gates", &S::timeGates));
  }
};

}  // namespace talvora::core::model
