/*
 * Reads, validates and writes the encounter policy. Reading narrows step by step: the value must
 * be an object, its key set must match, each member must be of its kind, and last the constructor
 * applies the rules that tie the values together. Faults in the JSON leave as JsonError, broken
 * rules as std::invalid_argument. Writing checks nothing and relies on what the constructor has
 * enforced.
 */
#include "core/model/creator/encounter_policy.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/json/json_error.hpp"
#include "platform/text/utf16.hpp"

namespace talvora::core::model {

namespace {

using platform::json::JsonElement;
using platform::json::JsonError;

constexpr std::string_view kHostStory = "host_story";

// The value of a member; a repeated key reads as its last value, as a map would.
std::optional<JsonElement> memberValue(const JsonElement& object, std::string_view key) {
  std::optional<JsonElement> found;
  for (const auto& m : object.members()) {
    if (m.key == key) found = m.value;
  }
  return found;
}

// Sorting makes the message independent of the key order in the input. It must also come before
// std::unique, which drops only neighbouring equals: {"b", "a", "b"} becomes "a, b".
std::string joinSorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return platform::text::lessUtf16(a, b); });
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += keys[i];
  }
  return out;
}

// Gathers both lists before throwing, so that one message names every missing and every unknown
// key: "mode" in place of "scope" gives missing=[scope], unknown=[mode]. A repeated known key
// passes, since only presence is tested.
void checkKeySet(const JsonElement& object) {
  const auto& expected = EncounterPolicyDtoSerializer::kKeys;
  std::vector<std::string> missing;
  std::vector<std::string> unknown;
  for (const std::string_view key : expected) {
    if (!object.contains(key)) missing.emplace_back(key);
  }
  for (const auto& m : object.members()) {
    if (std::find(expected.begin(), expected.end(), m.key) == expected.end()) unknown.emplace_back(m.key);
  }
  if (missing.empty() && unknown.empty()) return;
  throw JsonError("invalid encounter_policy fields (missing=[" + joinSorted(std::move(missing)) + "], unknown=[" +
                  joinSorted(std::move(unknown)) + "])");
}

EncounterPolicyScope readScope(const JsonElement& object) {
  const std::string text = strictString(object, "scope");
  if (text == "world") return EncounterPolicyScope::WORLD;
  if (text == "story") return EncounterPolicyScope::STORY;
  throw JsonError("encounter_policy.scope is unsupported");
}

EncounterIntensity readIntensity(const JsonElement& object) {
  const std::string text = strictString(object, "intensity");
  if (text == "low") return EncounterIntensity::LOW;
  if (text == "balanced") return EncounterIntensity::BALANCED;
  if (text == "high") return EncounterIntensity::HIGH;
  throw JsonError("encounter_policy.intensity is unsupported");
}

}  // namespace

std::string_view entryName(EncounterPolicyScope scope) {
  return scope == EncounterPolicyScope::WORLD ? "WORLD" : "STORY";
}

std::string_view entryName(EncounterIntensity intensity) {
  switch (intensity) {
    case EncounterIntensity::LOW: return "LOW";
    case EncounterIntensity::BALANCED: return "BALANCED";
    case EncounterIntensity::HIGH: return "HIGH";
  }
  return "?";
}

// Runs none of the rules below, so the member defaults in the header have to satisfy them by
// themselves; a change to the schema version or to kHostStory must be made there too.
EncounterPolicyDto::EncounterPolicyDto() = default;

EncounterPolicyDto::EncounterPolicyDto(std::int32_t schemaVersion, EncounterPolicyScope scope, bool enabled,
                                       bool allowHost, bool allowGuest, EncounterIntensity intensity,
                                       std::string canonPrecedence)
    : schemaVersion_(schemaVersion),
      scope_(scope),
      enabled_(enabled),
      allowHost_(allowHost),
      allowGuest_(allowGuest),
      intensity_(intensity),
      canonPrecedence_(std::move(canonPrecedence)) {
  if (schemaVersion_ != 1) throw std::invalid_argument("encounter_policy.schema_version must be 1");
  // Tests the member, not the parameter, which has already been moved from when the body runs.
  if (canonPrecedence_ != kHostStory)
    throw std::invalid_argument("encounter_policy.canon_precedence must be host_story");
  // Story policies skip this block and may hold any consent flags and intensity. The enabled flag
  // is not tested for either scope: a world policy that is enabled, grants no consent and is
  // BALANCED passes.
  if (scope_ == EncounterPolicyScope::WORLD) {
    if (allowHost_ || allowGuest_)
      throw std::invalid_argument("world encounter policy cannot grant host or guest consent");
    if (intensity_ != EncounterIntensity::BALANCED) {
      throw std::invalid_argument("world encounter policy intensity must be balanced");
    }
  }
}

std::string EncounterPolicyDto::toString() const {
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "EncounterPolicyDto(schemaVersion=" + std::to_string(schemaVersion_);
  out += ", scope=";
  out += entryName(scope_);
  out += ", enabled=";
  out += flag(enabled_);
  out += ", allowHost=";
  out += flag(allowHost_);
  out += ", allowGuest=";
  out += flag(allowGuest_);
  out += ", intensity=";
  out += entryName(intensity_);
  out += ", canonPrecedence=" + canonPrecedence_ + ")";
  return out;
}

// Takes in the same seven fields that operator== compares, so equal policies hash alike.
// Multiplying by 31 at each step makes position count: allowHost alone adds 31 * 31 * 31 = 29791
// to the result, allowGuest alone 31 * 31 = 961. Overflow wraps, as the type is unsigned.
std::size_t EncounterPolicyDto::hash() const noexcept {
  std::size_t h = static_cast<std::size_t>(schemaVersion_);
  h = 31 * h + static_cast<std::size_t>(scope_);
  h = 31 * h + static_cast<std::size_t>(enabled_);
  h = 31 * h + static_cast<std::size_t>(allowHost_);
  h = 31 * h + static_cast<std::size_t>(allowGuest_);
  h = 31 * h + static_cast<std::size_t>(intensity_);
  h = 31 * h + std::hash<std::string>{}(canonPrecedence_);
  return h;
}

std::string strictString(const JsonElement& object, std::string_view key) {
  const auto value = memberValue(object, key);
  if (!value || !value->isString()) throw JsonError("encounter_policy." + std::string(key) + " must be a string");
  return std::string(*value->stringContent());
}

bool strictBoolean(const JsonElement& object, std::string_view key) {
  const auto value = memberValue(object, key);
  // A missing member and one of another kind both end as an empty flag, so the one test below
  // covers them.
  const auto flag = value ? value->asBoolean() : std::nullopt;
  if (!flag) throw JsonError("encounter_policy." + std::string(key) + " must be a boolean");
  return *flag;
}

EncounterPolicyDto EncounterPolicyDtoSerializer::deserialize(const JsonElement& value) {
  if (!value.isObject()) throw JsonError("encounter_policy must be an object");
  checkKeySet(value);
  // The result is dereferenced without a test because checkKeySet has thrown if the key is absent;
  // this line must stay after that call.
  const auto version = memberValue(value, "schema_version")->asInt32();
  if (!version) throw JsonError("encounter_policy.schema_version must be an integer");
  const EncounterPolicyScope scope = readScope(value);
  const EncounterIntensity intensity = readIntensity(value);
  const bool enabled = strictBoolean(value, "enabled");
  const bool allowHost = strictBoolean(value, "allow_host");
  const bool allowGuest = strictBoolean(value, "allow_guest");
  std::string canon = strictString(value, "canon_precedence");
  // Built only once all members are read, so a kind fault wins over a rule fault: schema_version 2
  // together with "yes" for enabled reports enabled, not the version.
  return EncounterPolicyDto(*version, scope, enabled, allowHost, allowGuest, intensity, std::move(canon));
}

// A new key has to be added here, in kKeys and in deserialize together; written here alone, it
// would make the reader refuse the output as having an unknown field.
void EncounterPolicyDtoSerializer::serialize(const EncounterPolicyDto& policy, platform::json::JsonWriter& out) {
  out.beginObject();
  out.key("schema_version");
  out.integer(policy.schemaVersion());
  out.key("scope");
  out.string(policy.scope() == EncounterPolicyScope::WORLD ? "world" : "story");
  out.key("enabled");
  out.boolean(policy.enabled());
  out.key("allow_host");
  out.boolean(policy.allowHost());
  out.key("allow_guest");
  out.boolean(policy.allowGuest());
  out.key("intensity");
  // Whatever is neither LOW nor BALANCED is written as "high", so a further intensity needs a
  // branch of its own here, besides those in readIntensity and entryName.
  out.string(policy.intensity() == EncounterIntensity::LOW        ? "low"
             : policy.intensity() == EncounterIntensity::BALANCED ? "balanced"
                                                                  : "high");
  out.key("canon_precedence");
  out.string(policy.canonPrecedence());
  out.endObject();
}

}  // namespace talvora::core::model
