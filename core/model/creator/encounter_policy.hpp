#pragma once
// How a story or a world takes part in guest encounters. Unlike the other wire records
// the policy has one exact shape, read by a strict codec of its own: every key present,
// no other key, each value of its exact kind, enumeration texts matched exactly. The
// record checks its rules when it is built, so a policy that breaks them never exists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/json/json_element.hpp"
#include "platform/json/json_fields.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::model {

enum class EncounterPolicyScope { WORLD, STORY };

enum class EncounterIntensity { LOW, BALANCED, HIGH };

// The stand-alone JSON form of each value, for a place that writes one by itself.
constexpr auto jsonEnumNames(EncounterPolicyScope) {
  using S = EncounterPolicyScope;
  return platform::json::enumNames<S>({{S::WORLD, "world"}, {S::STORY, "story"}});
}
constexpr auto jsonEnumNames(EncounterIntensity) {
  using I = EncounterIntensity;
  return platform::json::enumNames<I>({{I::LOW, "low"}, {I::BALANCED, "balanced"}, {I::HIGH, "high"}});
}

std::string_view entryName(EncounterPolicyScope scope);
std::string_view entryName(EncounterIntensity intensity);

class EncounterPolicyDto {
 public:
  // Throws std::invalid_argument, first failing rule first: the schema version is 1; the
  // canon precedence is exactly "host_story"; a world policy grants no consent, then has
  // balanced intensity.
  EncounterPolicyDto(std::int32_t schemaVersion, EncounterPolicyScope scope, bool enabled, bool allowHost,
                     bool allowGuest, EncounterIntensity intensity, std::string canonPrecedence);

  // A switched-off story policy: what a record holding a policy starts from before its
  // decoder sets the one it read.
  EncounterPolicyDto();

  std::int32_t schemaVersion() const noexcept { return schemaVersion_; }
  EncounterPolicyScope scope() const noexcept { return scope_; }
  bool enabled() const noexcept { return enabled_; }
  bool allowHost() const noexcept { return allowHost_; }
  bool allowGuest() const noexcept { return allowGuest_; }
  EncounterIntensity intensity() const noexcept { return intensity_; }
  const std::string& canonPrecedence() const noexcept { return canonPrecedence_; }

  bool operator==(const EncounterPolicyDto&) const = default;

  // "EncounterPolicyDto(schemaVersion=1, scope=STORY, ...)".
  std::string toString() const;
  std::size_t hash() const noexcept;

 private:
  std::int32_t schemaVersion_ = 1;
  EncounterPolicyScope scope_ = EncounterPolicyScope::STORY;
  bool enabled_ = false;
  bool allowHost_ = false;
  bool allowGuest_ = false;
  EncounterIntensity intensity_ = EncounterIntensity::BALANCED;
  std::string canonPrecedence_ = "host_story";
};

// The one reader and writer of policies. Shape and kind faults throw
// platform::json::JsonError with fixed messages naming the JSON key; rule faults the
// record's std::invalid_argument. Every shape and kind fault is found before any rule.
struct EncounterPolicyDtoSerializer {
  static constexpr std::array<std::string_view, 7> kKeys = {
      "schema_version", "scope", "enabled", "allow_host", "allow_guest", "intensity", "canon_precedence"};

  static EncounterPolicyDto deserialize(const platform::json::JsonElement& value);
  // Always the seven keys, in the order of kKeys.
  static void serialize(const EncounterPolicyDto& policy, platform::json::JsonWriter& out);

  static EncounterPolicyDto decode(const platform::json::JsonElement& value) { return deserialize(value); }
  static void encode(const EncounterPolicyDto& policy, platform::json::JsonWriter& out) { serialize(policy, out); }
};

// The value readers of the strict codec: the member's text unchanged, or the literal
// true or false. Anything else (a missing key too) fails with
// "encounter_policy.<key> must be a string" / "... must be a boolean".
std::string strictString(const platform::json::JsonElement& object, std::string_view key);
bool strictBoolean(const platform::json::JsonElement& object, std::string_view key);

}  // namespace talvora::core::model

namespace talvora::platform::json {

template <>
struct JsonCodec<core::model::EncounterPolicyDto> : core::model::EncounterPolicyDtoSerializer {};

}  // namespace talvora::platform::json

template <>
struct std::hash<talvora::core::model::EncounterPolicyDto> {
  std::size_t operator()(const talvora::core::model::EncounterPolicyDto& policy) const noexcept {
    return policy.hash();
  }
};
