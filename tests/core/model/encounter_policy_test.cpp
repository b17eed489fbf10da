// The strict encounter policy codec: every message, which one wins when several faults
// meet, the record's own rules, and the exact shape it writes.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/creator/encounter_policy.hpp"
#include "core/model/record_members.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

namespace pj = platform::json;
using testing::withMember;

// Story-scope document that decodes as it stands. The story rows of the table change members of
// this text, so the faults listed in a row are its only departures from a valid record.
constexpr const char* kStory =
    R"({"schema_version":1,"scope":"story","enabled":true,"allow_host":true,"allow_guest":true,)"
    R"("intensity":"high","canon_precedence":"host_story"})";
// World-scope counterpart. It decodes because both allow members are false and the intensity is
// balanced, so a world row can break either of those rules alone or both together.
constexpr const char* kWorld =
    R"({"schema_version":1,"scope":"world","enabled":true,"allow_host":false,"allow_guest":false,)"
    R"("intensity":"balanced","canon_precedence":"host_story"})";

// The message of the failure, or "<decoded>".
std::string policyError(const std::string& json) {
  // The prefix records which exception type came out: JsonError for a text of the wrong shape,
  // invalid_argument for a well-formed record that breaks a rule. Parsing is inside the same
  // block, so a malformed text would also be reported as a decoding failure.
  try {
    EncounterPolicyDtoSerializer::deserialize(pj::parseJson(json));
  } catch (const pj::JsonError& e) {
    return std::string("decoding: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid: ") + e.what();
  }
  // Reached only when nothing was thrown. Both failure texts start with their own prefix, so
  // neither can equal this one.
  return "<decoded>";
}

// Applies the changes in order, each on the result of the one before, to a by-value copy that
// leaves the constants alone. A value is raw JSON, so a string carries its own quotes, as in
// R"("low")". An empty value removes the member, which is how intensity ends up in the missing
// list, and a key the base lacks is added, which is how notes ends up in the unknown list.
std::string with(std::string base, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [key, value] : changes) base = withMember(base, key, value);
  return base;
}

// The expected text is the whole result of policyError, prefix included, so a row pins the
// exception type as well as the message.
struct Case {
  std::string name;
  std::string json;
  std::string expected;
};

// Rows with two faults fix the order of the checks: object, key set, member kinds and supported
// names, then the version rule, the canon rule and the world rules. In the row for canon before
// world, the guest precedence and the host consent are both wrong, yet only the canon message
// appears. Moving a check changes which message a caller sees.
TEST(EncounterPolicy, EveryMessageAndWhichWins) {
  const std::string s = kStory;
  const std::string w = kWorld;
  // Some inputs are chosen to expose a lenient reader. 4294967297 is 2^32 + 1, which would become
  // a valid version 1 if it were cut to 32 bits, and 1.0 equals 1 but is not written as an
  // integer. The unknown keys are added as b, B, _a and reported as B, _a, b, because their code
  // units are 0x42, 0x5F and 0x62.
  const std::vector<Case> cases = {
      {"story grants both at high", s, "<decoded>"},
      {"world without consent, balanced", w, "<decoded>"},
      {"world grants host", with(w, {{"allow_host", "true"}}),
       "invalid: world encounter policy cannot grant host or guest consent"},
      {"world low", with(w, {{"intensity", R"("low")"}}), "invalid: world encounter policy intensity must be balanced"},
      {"world consent beats intensity", with(w, {{"allow_guest", "true"}, {"intensity", R"("high")"}}),
       "invalid: world encounter policy cannot grant host or guest consent"},
      {"null", "null", "decoding: encounter_policy must be an object"},
      {"array", "[]", "decoding: encounter_policy must be an object"},
      {"string", R"("story")", "decoding: encounter_policy must be an object"},
      {"empty object", "{}",
       "decoding: invalid encounter_policy fields (missing=[allow_guest, allow_host, canon_precedence, enabled, "
       "intensity, schema_version, scope], unknown=[])"},
      {"missing and unknown", with(s, {{"intensity", ""}, {"notes", R"("x")"}}),
       "decoding: invalid encounter_policy fields (missing=[intensity], unknown=[notes])"},
      {"two missing sorted", with(s, {{"allow_host", ""}, {"allow_guest", ""}}),
       "decoding: invalid encounter_policy fields (missing=[allow_guest, allow_host], unknown=[])"},
      {"unknown sorted by code unit", with(s, {{"b", "1"}, {"B", "1"}, {"_a", "1"}}),
       "decoding: invalid encounter_policy fields (missing=[], unknown=[B, _a, b])"},
      {"key set before kinds", with(s, {{"extra", "1"}, {"enabled", R"("true")"}}),
       "decoding: invalid encounter_policy fields (missing=[], unknown=[extra])"},
      {"version quoted", with(s, {{"schema_version", R"("1")"}}),
       "decoding: encounter_policy.schema_version must be an integer"},
      {"version fraction", with(s, {{"schema_version", "1.5"}}),
       "decoding: encounter_policy.schema_version must be an integer"},
      {"version 1.0", with(s, {{"schema_version", "1.0"}}),
       "decoding: encounter_policy.schema_version must be an integer"},
      {"version null", with(s, {{"schema_version", "null"}}),
       "decoding: encounter_policy.schema_version must be an integer"},
      {"version beyond 32 bits", with(s, {{"schema_version", "4294967297"}}),
       "decoding: encounter_policy.schema_version must be an integer"},
      {"version 2", with(s, {{"schema_version", "2"}}), "invalid: encounter_policy.schema_version must be 1"},
      {"scope capital", with(s, {{"scope", R"("World")"}}), "decoding: encounter_policy.scope is unsupported"},
      {"scope blank around", with(s, {{"scope", R"(" story")"}}), "decoding: encounter_policy.scope is unsupported"},
      {"scope number", with(s, {{"scope", "1"}}), "decoding: encounter_policy.scope must be a string"},
      {"scope before intensity", with(s, {{"scope", R"("galaxy")"}, {"intensity", R"("max")"}}),
       "decoding: encounter_policy.scope is unsupported"},
      {"intensity unknown", with(s, {{"intensity", R"("HIGH")"}}),
       "decoding: encounter_policy.intensity is unsupported"},
      {"intensity null", with(s, {{"intensity", "null"}}), "decoding: encounter_policy.intensity must be a string"},
      {"intensity before enabled", with(s, {{"intensity", R"("max")"}, {"enabled", "1"}}),
       "decoding: encounter_policy.intensity is unsupported"},
      {"enabled quoted", with(s, {{"enabled", R"("true")"}}), "decoding: encounter_policy.enabled must be a boolean"},
      {"enabled number", with(s, {{"enabled", "1"}}), "decoding: encounter_policy.enabled must be a boolean"},
      {"enabled null", with(s, {{"enabled", "null"}}), "decoding: encounter_policy.enabled must be a boolean"},
      {"allow_host before allow_guest", with(s, {{"allow_host", "0"}, {"allow_guest", "0"}}),
       "decoding: encounter_policy.allow_host must be a boolean"},
      {"allow_guest object", with(s, {{"allow_guest", "{}"}}),
       "decoding: encounter_policy.allow_guest must be a boolean"},
      {"kind fault beats version rule", with(s, {{"enabled", R"("yes")"}, {"schema_version", "2"}}),
       "decoding: encounter_policy.enabled must be a boolean"},
      {"canon null", with(s, {{"canon_precedence", "null"}}),
       "decoding: encounter_policy.canon_precedence must be a string"},
      {"canon capitals", with(s, {{"canon_precedence", R"("HOST_STORY")"}}),
       "invalid: encounter_policy.canon_precedence must be host_story"},
      {"version rule before canon rule", with(s, {{"schema_version", "3"}, {"canon_precedence", R"("guest")"}}),
       "invalid: encounter_policy.schema_version must be 1"},
      {"canon rule before world rules", with(w, {{"canon_precedence", R"("guest")"}, {"allow_host", "true"}}),
       "invalid: encounter_policy.canon_precedence must be host_story"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name and document identify the
  // row that failed.
  for (const auto& c : cases) EXPECT_EQ(policyError(c.json), c.expected) << c.name << ": " << c.json;
}

TEST(EncounterPolicy, KeepsTheTextsAsSentAndWritesTheSevenKeysInOrder) {
  const auto policy = EncounterPolicyDtoSerializer::deserialize(pj::parseJson(kStory));
  EXPECT_EQ(policy, EncounterPolicyDto(1, EncounterPolicyScope::STORY, true, true, true, EncounterIntensity::HIGH,
                                       "host_story"));
  // A world record is accepted only with both consents off and balanced intensity, so this is as
  // close to all-false as that scope allows.
  const EncounterPolicyDto off(1, EncounterPolicyScope::WORLD, false, false, false, EncounterIntensity::BALANCED,
                               "host_story");
  // Default values are written too: the policy ignores the shared omission rule.
  EXPECT_EQ(pj::encodeJson(off),
            R"({"schema_version":1,"scope":"world","enabled":false,"allow_host":false,"allow_guest":false,)"
            R"("intensity":"balanced","canon_precedence":"host_story"})");
  // These go through the general codec entry points, while the decoding above calls the serializer
  // directly, so both routes have to agree.
  EXPECT_EQ(pj::decodeJson<EncounterPolicyDto>(pj::encodeJson(off)), off);
  EXPECT_EQ(pj::decodeJson<EncounterPolicyDto>(pj::encodeJson(policy)), policy);
  // The text form uses the enumerator names and the camel-case field names, unlike the lower-case
  // names and snake-case keys in the JSON.
  EXPECT_EQ(policy.toString(),
            "EncounterPolicyDto(schemaVersion=1, scope=STORY, enabled=true, allowHost=true, allowGuest=true, "
            "intensity=HIGH, canonPrecedence=host_story)");
  // Two separately decoded but equal records must hash alike, or lookups in unordered containers
  // would miss. Unequal records may still collide, so the next check compares values and not
  // hashes.
  EXPECT_EQ(std::hash<EncounterPolicyDto>{}(policy),
            std::hash<EncounterPolicyDto>{}(EncounterPolicyDtoSerializer::deserialize(pj::parseJson(kStory))));
  EXPECT_NE(policy, off);
  // The stand-alone JSON form of the enumerations.
  EXPECT_EQ(pj::encodeJson(EncounterPolicyScope::WORLD), R"("world")");
  EXPECT_EQ(pj::encodeJson(EncounterIntensity::BALANCED), R"("balanced")");
}

// The constructor itself throws, so code that skips JSON cannot obtain a record that breaks these
// rules. Each throwing line has a single fault.
TEST(EncounterPolicy, BuildingOneInCodeAppliesTheSameRules) {
  using S = EncounterPolicyScope;
  using I = EncounterIntensity;
  EXPECT_THROW(EncounterPolicyDto(0, S::STORY, false, false, false, I::LOW, "host_story"), std::invalid_argument);
  // The trailing blank is enough to fail, because the precedence is compared exactly and not
  // trimmed.
  EXPECT_THROW(EncounterPolicyDto(1, S::STORY, false, false, false, I::LOW, "host_story "), std::invalid_argument);
  EXPECT_THROW(EncounterPolicyDto(1, S::WORLD, false, true, false, I::BALANCED, "host_story"), std::invalid_argument);
  // Outside world scope the consents are independent: host without guest is accepted, and so is
  // low intensity.
  EXPECT_NO_THROW(EncounterPolicyDto(1, S::STORY, true, true, false, I::LOW, "host_story"));
}

// Exercises the member readers without a policy around them. Blanks inside a string survive, the
// text "true" is not taken as a boolean, the number 1 is not turned into text, and an absent key
// raises the same exception type as a wrong kind.
TEST(EncounterPolicy, StrictReadersTakeExactKinds) {
  const auto object = pj::parseJson(R"({"s":" a ","t":true,"f":false,"q":"true","n":1})");
  EXPECT_EQ(strictString(object, "s"), " a ");
  EXPECT_TRUE(strictBoolean(object, "t"));
  EXPECT_FALSE(strictBoolean(object, "f"));
  EXPECT_THROW(strictBoolean(object, "q"), pj::JsonError);
  EXPECT_THROW(strictString(object, "n"), pj::JsonError);
  EXPECT_THROW(strictString(object, "absent"), pj::JsonError);
}

}  // namespace
}  // namespace talvora::core::model
