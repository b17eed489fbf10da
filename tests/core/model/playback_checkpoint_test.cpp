/*
 * Checks the stored playback checkpoint, the body that saves one and the reply to a save. The
 * checkpoint tolerates absent members and leaves defaults out, whereas the save body and the reply
 * demand their keys and write them even at default values. Positions and revisions are 64-bit and
 * must survive both directions without rounding or wrapping.
 */
#include "core/model/playback_checkpoint.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::decodeError;
using testing::RecordTable;

// Holds the seven required keys with every number and flag at its default, so the expected record
// in the table needs to set only the two ids.
constexpr const char* kFullWrite =
    R"({"assistant_message_id":"m1","cue_id":"c1","cue_index":0,"cue_elapsed_ms":0,"paused":false,)"
    R"("completed":false,"expected_revision":0})";

TEST(PlaybackCheckpoint, RecordTables) {
  // Two rows sit one past a limit: 2147483648 is 2^31, too large for the 32-bit cue index, and
  // 9223372036854775808 is 2^63, too large for the 64-bit elapsed time.
  checkRecordTable(RecordTable<PlaybackCheckpointDto>{
      .nullKeys = {"assistant_message_id", "cue_id", "cue_index", "cue_elapsed_ms", "paused", "completed", "revision",
                   "updated_at"},
      .wrongKinds = {{"assistant_message_id", "1"},
                     {"cue_index", "2147483648"},
                     {"cue_index", R"("1")"},
                     {"cue_elapsed_ms", "1.5"},
                     {"cue_elapsed_ms", "9223372036854775808"},
                     {"paused", "1"},
                     {"revision", R"("3")"},
                     {"updated_at", "{}"}},
  });
  // Unlike in the checkpoint, null does not stand for a default here: a null cue_id or
  // expected_revision is an error. A default body is written with all its members.
  checkRecordTable(RecordTable<PlaybackCheckpointWriteDto>{
      .minimal = kFullWrite,
      .decoded = {.assistantMessageId = "m1", .cueId = "c1"},
      .encodedDefault = R"({"assistant_message_id":"","cue_id":"","cue_index":0,"cue_elapsed_ms":0,)"
                        R"("paused":false,"completed":false,"expected_revision":0})",
      .requiredKeys = {"assistant_message_id", "cue_id", "cue_index", "cue_elapsed_ms", "paused", "completed",
                       "expected_revision"},
      .wrongKinds = {{"cue_id", "null"}, {"expected_revision", "null"}, {"cue_elapsed_ms", R"("5")"}},
  });
  // Both outer keys are required, but the checkpoint inside may be empty. A fault within it is
  // reported with the nested path, and 1.0 is no integer there either.
  checkRecordTable(RecordTable<PlaybackCheckpointResponseDto>{
      .minimal = R"({"playback_checkpoint":{},"playback_checkpoint_revision":0})",
      .encodedDefault = R"({"playback_checkpoint":{},"playback_checkpoint_revision":0})",
      .requiredKeys = {"playback_checkpoint", "playback_checkpoint_revision"},
      .wrongKinds = {{"playback_checkpoint", "null"},
                     {"playback_checkpoint_revision", "null"},
                     {"playback_checkpoint", R"({"revision":1.0})", " at $.playback_checkpoint.revision"}},
  });
}

TEST(PlaybackCheckpoint, KeepsSixtyFourBitValuesWhole) {
  // 4294967296123 needs more than 32 bits. 9223372036854775807 is 2^63 - 1, which a detour through
  // double would round up to 2^63, so the exact comparison catches a reader that parses integers
  // as floating point.
  const auto checkpoint = decodeJson<PlaybackCheckpointDto>(
      R"({"assistant_message_id":"m1","cue_id":"c2","cue_index":2,"cue_elapsed_ms":4294967296123,"paused":true,)"
      R"("completed":false,"revision":9223372036854775807,"updated_at":"2024-01-01T00:00:00Z","extra":[]})");
  EXPECT_EQ(checkpoint, (PlaybackCheckpointDto{.assistantMessageId = "m1",
                                               .cueId = "c2",
                                               .cueIndex = 2,
                                               .cueElapsedMs = 4294967296123,
                                               .paused = true,
                                               .revision = 9223372036854775807,
                                               .updatedAt = "2024-01-01T00:00:00Z"}));
  EXPECT_EQ(decodeJson<PlaybackCheckpointDto>(encodeJson(checkpoint)), checkpoint);
  // The lowest value has no positive counterpart in 64 bits, so a reader that stores the digits as
  // a signed number and then negates them would overflow.
  EXPECT_EQ(decodeJson<PlaybackCheckpointDto>(R"({"revision":-9223372036854775808})").revision, INT64_MIN);
}

TEST(PlaybackCheckpoint, WritesTheSaveBodyWithAllSevenKeysInOrder) {
  // The false completed flag must appear in the text although it is the default, and the expected
  // revision of 5000000000 exceeds even an unsigned 32-bit number.
  EXPECT_EQ(encodeJson(PlaybackCheckpointWriteDto{.assistantMessageId = "m1",
                                                  .cueId = "c3",
                                                  .cueIndex = 3,
                                                  .cueElapsedMs = 600000,
                                                  .paused = true,
                                                  .completed = false,
                                                  .expectedRevision = 5000000000}),
            R"({"assistant_message_id":"m1","cue_id":"c3","cue_index":3,"cue_elapsed_ms":600000,"paused":true,)"
            R"("completed":false,"expected_revision":5000000000})");
}

TEST(PlaybackCheckpoint, DecodesTheSaveReply) {
  // The reply's members may come in either order. The revision appears both inside the checkpoint
  // and beside it, and each is read into its own field.
  EXPECT_EQ(decodeJson<PlaybackCheckpointResponseDto>(
                R"({"playback_checkpoint_revision":7,"playback_checkpoint":{"cue_id":"c1","revision":7}})"),
            (PlaybackCheckpointResponseDto{.playbackCheckpoint = {.cueId = "c1", .revision = 7},
                                           .playbackCheckpointRevision = 7}));
  // An empty checkpoint is acceptable, so the only fault is the absent revision. Its path is $
  // because the key is missing from the outermost object.
  EXPECT_EQ(decodeError<PlaybackCheckpointResponseDto>(R"({"playback_checkpoint":{}})"),
            "Missing required key 'playback_checkpoint_revision' at $");
}

}  // namespace
}  // namespace talvora::core::model
