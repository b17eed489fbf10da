/*
 * Plain records that tie an encounter's members to their JSON keys. The envelope nests one guest
 * and one source story, and each type lists its own keys in jsonFields(). All keys are declared
 * with field(), none with required(), and no type here has a check() of its own, so code using an
 * envelope must be ready for members still at their defaults.
 */
#pragma once
// A character from another story visiting the one being played, attached to turn
// answers and transcript messages.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct GuestEncounterGuestDto {
  std::string guestIdentity;
  std::string displayName;
  // Absent and empty are different values here, and operator== tells them apart.
  std::optional<std::string> portraitAssetId;

  bool operator==(const GuestEncounterGuestDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("guest_identity", &GuestEncounterGuestDto::guestIdentity),
                  field("display_name", &GuestEncounterGuestDto::displayName),
                  field("portrait_asset_id", &GuestEncounterGuestDto::portraitAssetId));
  }
};

struct GuestEncounterSourceStoryDto {
  std::string storyId;
  std::string title;
  // Does not start empty like the other texts: a source story built without a state reads
  // "unavailable". Being a plain string, it can hold states that this code does not list.
  std::string accessState = "unavailable";

  bool operator==(const GuestEncounterSourceStoryDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("story_id", &GuestEncounterSourceStoryDto::storyId),
                  field("title", &GuestEncounterSourceStoryDto::title),
                  field("access_state", &GuestEncounterSourceStoryDto::accessState));
  }
};

// Holds the guest and the source story by value, so the defaulted comparison goes down into both:
// envelopes that differ only in the guest's portraitAssetId are unequal.
struct GuestEncounterEnvelopeDto {
  std::int32_t schemaVersion = 1;  // any version is accepted
  std::string encounterId;
  GuestEncounterGuestDto guest;
  GuestEncounterSourceStoryDto sourceStory;
  std::string labelKey;
  std::optional<std::string> relationshipBand;

  bool operator==(const GuestEncounterEnvelopeDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("schema_version", &GuestEncounterEnvelopeDto::schemaVersion),
                  field("encounter_id", &GuestEncounterEnvelopeDto::encounterId),
                  field("guest", &GuestEncounterEnvelopeDto::guest),
                  field("source_story", &GuestEncounterEnvelopeDto::sourceStory),
                  field("label_key", &GuestEncounterEnvelopeDto::labelKey),
                  field("relationship_band", &GuestEncounterEnvelopeDto::relationshipBand));
  }
};

}  // namespace talvora::core::model
