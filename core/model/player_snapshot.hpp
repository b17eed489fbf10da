#pragma once
// Everything the player needs to open a session, as of one snapshot revision: the
// session, the newest transcript page with its turn head, the latest storyteller
// message and the stored playback position.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/message_records.hpp"
#include "core/model/playback_checkpoint.hpp"
#include "core/model/session_records.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct PlayerSnapshotDto {
  // Never null: an absent or null session reads as the all-default one, which has no
  // lifecycle status, so the player refuses to open it.
  SessionDto session;
  std::vector<MessageDto> messages;  // the newest, in the backend's order
  std::optional<std::int32_t> total;
  std::optional<std::string> turnHead;
  std::optional<std::string> latestAssistantMessageId;  // kept as sent, blanks included
  std::optional<PlaybackCheckpointDto> playbackCheckpoint;
  std::int64_t playbackCheckpointRevision = 0;
  std::string snapshotRevision;

  bool operator==(const PlayerSnapshotDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = PlayerSnapshotDto;
    return fields(field("session", &P::session), field("messages", &P::messages), field("total", &P::total),
                  field("turn_head", &P::turnHead), field("latest_assistant_message_id", &P::latestAssistantMessageId),
                  field("playback_checkpoint", &P::playbackCheckpoint),
                  field("playback_checkpoint_revision", &P::playbackCheckpointRevision),
                  field("snapshot_revision", &P::snapshotRevision));
  }
};

// Whether a player that already holds `heldRevision` takes the snapshot's stored
// position: it must belong to the latest storyteller message (a blank id names none, so
// nothing matches it), be newer than the held revision and not newer than the
// snapshot's checkpoint revision, a negative one counting as 0.
bool restoresPlaybackCheckpoint(const PlayerSnapshotDto& snapshot, std::int64_t heldRevision);

}  // namespace talvora::core::model
