/*
 * Runs JSON text through the snapshot record's decoder and encoder, then tests the rule that
 * decides whether a stored playback position is restored. The shared record table covers missing,
 * null and wrongly typed members. A full snapshot is then checked field by field and sent round
 * again. The restore cases skip JSON and build snapshots directly, so a failure there points at
 * the rule and not at the codec.
 */
#include "core/model/player_snapshot.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(PlayerSnapshot, RecordTable) {
  // The table's defaults stay in force: {} must decode to a default record, and a default record
  // must encode as {}. An entry without a message expects the failure to name its key, such as "
  // at $.total". The last number for playback_checkpoint_revision is 2^63, one more than a signed
  // 64-bit integer holds, and 1.0 is refused although its value is whole.
  checkRecordTable(RecordTable<PlayerSnapshotDto>{
      .nullKeys = {"session", "messages", "total", "turn_head", "latest_assistant_message_id", "playback_checkpoint",
                   "playback_checkpoint_revision", "snapshot_revision"},
      .wrongKinds = {{"session", "[]"},
                     {"session", R"({"status":1})", " at $.session.status"},
                     {"messages", "{}"},
                     {"messages", R"([{},7])", " at $.messages[1]"},
                     {"total", R"("2")"},
                     {"turn_head", "5"},
                     {"latest_assistant_message_id", "{}"},
                     {"playback_checkpoint", R"("c1")"},
                     {"playback_checkpoint_revision", "1.0"},
                     {"playback_checkpoint_revision", R"("3")"},
                     {"playback_checkpoint_revision", "9223372036854775808"},
                     {"snapshot_revision", "3"}},
  });
}

TEST(PlayerSnapshot, DecodesEveryPartAndWritesOnlyWhatDiffers) {
  // The keys come in the reverse of the written order and include an unknown one, so neither order
  // nor extra keys may matter to the decoder.
  const auto snapshot = decodeJson<PlayerSnapshotDto>(
      R"({"snapshot_revision":"rev-9","playback_checkpoint_revision":4294967297,)"
      R"("playback_checkpoint":{"assistant_message_id":"m2","cue_id":"c1","revision":3},)"
      R"("latest_assistant_message_id":" ","turn_head":"t7","total":2,)"
      R"("messages":[{"message_id":"m1","role":"user","content":"Hi"},{"message_id":"m2","role":"assistant"}],)"
      R"("session":{"session_id":"s1","status":"active"},"extra":true})");
  EXPECT_EQ(snapshot.session, (SessionDto{.sessionId = "s1", .status = "active"}));
  ASSERT_EQ(snapshot.messages.size(), 2u);
  EXPECT_EQ(snapshot.messages[1].messageId, "m2");
  EXPECT_EQ(snapshot.total, 2);
  EXPECT_EQ(snapshot.turnHead, "t7");
  // A blank id survives decoding untouched; treating it as no id is left to the restore rule.
  EXPECT_EQ(snapshot.latestAssistantMessageId, " ");
  EXPECT_EQ(snapshot.playbackCheckpoint,
            (PlaybackCheckpointDto{.assistantMessageId = "m2", .cueId = "c1", .revision = 3}));
  // 4294967297 is 2^32 + 1, so a revision squeezed through 32 bits would come out as 1.
  EXPECT_EQ(snapshot.playbackCheckpointRevision, 4294967297);
  EXPECT_EQ(snapshot.snapshotRevision, "rev-9");
  EXPECT_EQ(decodeJson<PlayerSnapshotDto>(encodeJson(snapshot)), snapshot);

  // A nested record is written with just its changed members, and -1 is written because it differs
  // from the default.
  EXPECT_EQ(encodeJson(PlayerSnapshotDto{.session = {.status = "paused"}, .playbackCheckpointRevision = -1}),
            R"({"session":{"status":"paused"},"playback_checkpoint_revision":-1})");
  EXPECT_FALSE(isSessionLifecycleStatus(decodeJson<PlayerSnapshotDto>("{}").session.status));
}

TEST(PlayerSnapshot, RestoresTheCheckpointOnlyUnderTheRestoreRule) {
  struct Case {
    std::optional<std::string> latest;
    std::optional<std::int64_t> checkpointRevision;  // no checkpoint when absent
    std::int64_t snapshotRevision;
    std::int64_t held;
    bool restores;
  };
  // The expected results need a checkpoint for the latest message whose revision is above the held
  // one and no higher than the snapshot's. In the first row 3 > 2 and 3 <= 3, so it restores. With
  // snapshot revision -1 the ceiling becomes 0, so revision 0 passes over a held -1 while revision
  // 1 fails.
  const std::vector<Case> cases = {
      {"m1", 3, 3, 2, true},
      {"m1", 3, 2, 0, false},  // newer than the snapshot says
      {"m1", 3, 5, 3, false},  // not newer than what the player holds
      {"m1", 3, 5, 4, false},
      {"m1", 1, -1, 0, false},  // a negative snapshot revision counts as 0
      {"m1", 0, -1, -1, true},
      {"m2", 3, 3, 2, false},
      {std::nullopt, 3, 3, 2, false},
      {"", 3, 3, 2, false},
      {" ", 3, 3, 2, false},
      {"m1", std::nullopt, 3, 2, false},
      {"m1", INT64_MAX, INT64_MAX, INT64_MAX - 1, true},
  };
  for (const auto& c : cases) {
    PlayerSnapshotDto snapshot{.latestAssistantMessageId = c.latest, .playbackCheckpointRevision = c.snapshotRevision};
    // The checkpoint belongs to m1 in each row that has one, so the latest column alone decides
    // whether the ids match.
    if (c.checkpointRevision)
      snapshot.playbackCheckpoint =
          PlaybackCheckpointDto{.assistantMessageId = "m1", .revision = *c.checkpointRevision};
    EXPECT_EQ(restoresPlaybackCheckpoint(snapshot, c.held), c.restores)
        << c.latest.value_or("<none>") << " " << c.checkpointRevision.value_or(-99) << " " << c.snapshotRevision << " "
        << c.held;
  }
  // A blank checkpoint id never matches a blank latest id either.
  EXPECT_FALSE(
      restoresPlaybackCheckpoint({.latestAssistantMessageId = " ",
                                  .playbackCheckpoint = PlaybackCheckpointDto{.assistantMessageId = " ", .revision = 1},
                                  .playbackCheckpointRevision = 1},
                                 0));
}

}  // namespace
}  // namespace talvora::core::model
