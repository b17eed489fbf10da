/*
 * Decides, without changing anything, whether a snapshot's stored playback position may replace
 * the one a player holds.
 */
#include "core/model/player_snapshot.hpp"

#include <algorithm>

#include "platform/text/whitespace.hpp"

namespace talvora::core::model {

bool restoresPlaybackCheckpoint(const PlayerSnapshotDto& snapshot, std::int64_t heldRevision) {
  if (!snapshot.playbackCheckpoint) return false;
  const PlaybackCheckpointDto& checkpoint = *snapshot.playbackCheckpoint;
  const auto& latest = snapshot.latestAssistantMessageId;
  if (!latest || platform::text::isBlank(*latest, platform::text::kUnicodeWhiteSpace)) return false;
  if (checkpoint.assistantMessageId != *latest) return false;
  const std::int64_t ceiling = std::max<std::int64_t>(snapshot.playbackCheckpointRevision, 0);
  // With heldRevision 4 and a ceiling of 6, revisions 5 and 6 pass, while 4 and 7 do not.
  return checkpoint.revision > heldRevision && checkpoint.revision <= ceiling;
}

}  // namespace talvora::core::model
