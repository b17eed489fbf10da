/*
 * Checks how the guest encounter envelope and its nested guest and source story records pass to
 * and from JSON. Shared record tables supply null and wrong-kind inputs, and written-out cases
 * then pin the exact text and the value read back. The rule behind both directions is that a part
 * equal to its default is left out when writing, so reading has to restore that same default when
 * the part is absent.
 */
#include "core/model/guest_encounter.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(GuestEncounter, RecordTables) {
  // The row with a third text has its fault one level down: guest is an object, but its
  // display_name is an array, so the path must reach the inner member.
  checkRecordTable(RecordTable<GuestEncounterEnvelopeDto>{
      .nullKeys = {"schema_version", "encounter_id", "guest", "source_story", "label_key", "relationship_band"},
      .wrongKinds = {{"schema_version", R"("1")"},
                     {"schema_version", "1.0"},
                     {"encounter_id", "5"},
                     {"guest", R"("Ann")"},
                     {"guest", R"({"display_name":[]})", " at $.guest.display_name"},
                     {"source_story", "[]"},
                     {"label_key", "{}"},
                     {"relationship_band", "2"}},
  });
  checkRecordTable(RecordTable<GuestEncounterGuestDto>{
      .nullKeys = {"guest_identity", "display_name", "portrait_asset_id"},
      .wrongKinds = {{"guest_identity", "true"}, {"portrait_asset_id", "7"}},
  });
  checkRecordTable(RecordTable<GuestEncounterSourceStoryDto>{
      .nullKeys = {"story_id", "title", "access_state"},
      .wrongKinds = {{"story_id", "1"}, {"access_state", "false"}},
  });
  // These two defaults are neither zero nor empty, which decides what the writer may omit in the
  // next test.
  EXPECT_EQ(GuestEncounterEnvelopeDto{}.schemaVersion, 1);
  EXPECT_EQ(GuestEncounterEnvelopeDto{}.sourceStory.accessState, "unavailable");
}

TEST(GuestEncounter, LeavesOutEveryPartEqualToItsDefault) {
  struct Case {
    GuestEncounterEnvelopeDto envelope;
    std::string json;
  };
  // Omission compares with the default, not with zero or empty. Version 0 is therefore written
  // because the default is 1, and an empty portrait id is written because it differs from an unset
  // one. A source story whose members all equal their defaults disappears as a whole.
  const std::vector<Case> cases = {
      {{}, "{}"},
      {{.schemaVersion = 3, .encounterId = "e1"}, R"({"schema_version":3,"encounter_id":"e1"})"},
      {{.schemaVersion = 0}, R"({"schema_version":0})"},
      {{.sourceStory = {.storyId = "", .title = "", .accessState = "unavailable"}}, "{}"},
      {{.sourceStory = {.title = "Other"}}, R"({"source_story":{"title":"Other"}})"},
      {{.sourceStory = {.accessState = "owned"}}, R"({"source_story":{"access_state":"owned"}})"},
      {{.guest = {.displayName = "Ann"}}, R"({"guest":{"display_name":"Ann"}})"},
      {{.guest = {.portraitAssetId = ""}}, R"({"guest":{"portrait_asset_id":""}})"},
      {{.schemaVersion = 2,
        .encounterId = "e1",
        .guest = {.guestIdentity = "g", .displayName = "Ann", .portraitAssetId = "p"},
        .sourceStory = {.storyId = "s", .title = "T", .accessState = "free"},
        .labelKey = "guest.visit",
        .relationshipBand = "ally"},
       R"({"schema_version":2,"encounter_id":"e1","guest":{"guest_identity":"g","display_name":"Ann",)"
       R"("portrait_asset_id":"p"},"source_story":{"story_id":"s","title":"T","access_state":"free"},)"
       R"("label_key":"guest.visit","relationship_band":"ally"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeJson(c.envelope), c.json);
    // Reading the shortened text must give back the full value, or omission would lose data.
    EXPECT_EQ(decodeJson<GuestEncounterEnvelopeDto>(c.json), c.envelope) << c.json;
  }
}

TEST(GuestEncounter, ReadsPartsWithTheirDefaultsAndSkipsUnknownKeys) {
  // An undeclared key is skipped at the envelope and in both nested records, whether it holds a
  // number, an object or an array.
  EXPECT_EQ(
      decodeJson<GuestEncounterEnvelopeDto>(
          R"({"v":1,"source_story":{"story_id":"s","title":"T","x":{}},"guest":{"display_name":"Ann","y":[]}})"),
      (GuestEncounterEnvelopeDto{.guest = {.displayName = "Ann"}, .sourceStory = {.storyId = "s", .title = "T"}}));
  // The absent access state reads as "unavailable", equals the default again and so stays out of
  // the output.
  EXPECT_EQ(encodeJson(decodeJson<GuestEncounterSourceStoryDto>(R"({"story_id":"s","title":"T"})")),
            R"({"story_id":"s","title":"T"})");
}

}  // namespace
}  // namespace talvora::core::model
