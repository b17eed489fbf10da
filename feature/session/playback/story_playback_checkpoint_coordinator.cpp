/*
 * Writes the playback position to the server and takes over a newer one found after a load.
 * Writing holds a lock for the whole request, while reconciling and naming the latest message do
 * not take it and may run during a pending write. Both directions share the latest assistant
 * message id, without which nothing is written or adopted, and the known revision. The playback
 * itself stays with the owner and is reached through two callbacks.
 */
#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/async/capture.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {

namespace {

std::optional<std::string> nonBlank(std::optional<std::string> id) {
  // Blank becomes absent here, so later checks need to test for presence alone.
  if (!id || platform::text::isBlank(*id, platform::text::kUnicodeWhiteSpace)) return std::nullopt;
  return id;
}

bool isProvisional(std::string_view cueId) {
  return cueId.starts_with(StoryPlaybackCheckpointCoordinator::kProvisionalCuePrefix);
}

// Time played of a cue, within 0..duration; written without a subtraction that could
// overflow for any remaining time.
std::int64_t playedMs(std::int64_t durationMs, std::int64_t remainingMs) {
  if (durationMs <= 0 || remainingMs >= durationMs) return 0;
  if (remainingMs <= 0) return durationMs;
  // With a duration of 3000 ms and 1200 left, 1800 have been played.
  return durationMs - remainingMs;
}

}  // namespace

StoryPlaybackCheckpointCoordinator::StoryPlaybackCheckpointCoordinator(std::string sessionId,
                                                                       SavePlaybackCheckpoint savePlaybackCheckpoint,
                                                                       CurrentPlayback currentPlayback,
                                                                       SetPlayback setPlayback)
    : sessionId_(std::move(sessionId)),
      savePlaybackCheckpoint_(std::move(savePlaybackCheckpoint)),
      currentPlayback_(std::move(currentPlayback)),
      setPlayback_(std::move(setPlayback)) {}

platform::async::Task<bool> StoryPlaybackCheckpointCoordinator::persist() {
  // Held until the answer is in, so the next write expects the revision that this one brought
  // back. The message id is checked after the wait, as it may have changed meanwhile.
  const auto guard = co_await mutex_.lock();
  if (!latestAssistantMessageId_) co_return false;
  // Read only now: a write that waited for the lock reports the position of its own time.
  const StoryPlaybackState playback = currentPlayback_();
  const StoryCue* cue = playback.activeCue();
  if (cue == nullptr || isProvisional(cue->id)) co_return false;

  const std::int64_t elapsed = playback.completed ? cue->durationMs : playedMs(cue->durationMs, playback.remainingMs);
  // The transport receives the record by reference; it lives in this coroutine's frame until the
  // request has ended.
  const PlaybackCheckpointWriteDto record{
      .assistantMessageId = *latestAssistantMessageId_,
      .cueId = cue->id,
      .cueIndex = playback.cueIndex,
      .cueElapsedMs = std::clamp<std::int64_t>(elapsed, 0, kMaxCueElapsedMs),
      .paused = playback.paused && !playback.completed,
      .completed = playback.completed,
      .expectedRevision = checkpointRevision_,
  };

  auto save = savePlaybackCheckpoint_(sessionId_, record);
  auto saved = co_await platform::async::capture(std::move(save));
  if (!saved.succeeded()) co_return false;
  const std::optional<PlaybackCheckpointResponseDto>& answer = saved.value();
  if (!answer) co_return false;
  // A reconcile during the request may have raised the revision further, and an older answer must
  // not lower it.
  checkpointRevision_ = std::max(checkpointRevision_, answer->playbackCheckpointRevision);
  co_return true;
}

void StoryPlaybackCheckpointCoordinator::reconcile(std::optional<std::string> latestAssistantMessageId,
                                                   std::optional<PlaybackCheckpointDto> checkpoint,
                                                   std::int64_t revision) {
  latestAssistantMessageId_ = nonBlank(std::move(latestAssistantMessageId));
  const std::int64_t snapshotRevision = std::max<std::int64_t>(revision, 0);
  // With revision 5 known and a snapshot at 7, a checkpoint at 6 or 7 qualifies; 5 is already
  // known and 8 lies beyond the snapshot. It must also belong to the latest message.
  if (checkpoint && checkpoint->revision > checkpointRevision_ && checkpoint->revision <= snapshotRevision &&
      latestAssistantMessageId_ && checkpoint->assistantMessageId == *latestAssistantMessageId_) {
    adopt(*checkpoint);
  }
  // Raised after the comparison: done earlier, it would make the snapshot's own checkpoint look
  // already known.
  checkpointRevision_ = std::max(checkpointRevision_, snapshotRevision);
}

void StoryPlaybackCheckpointCoordinator::setLatestAssistantMessageId(std::optional<std::string> id) {
  latestAssistantMessageId_ = nonBlank(std::move(id));
}

void StoryPlaybackCheckpointCoordinator::adopt(const PlaybackCheckpointDto& checkpoint) {
  // Without this, an id not found among the cues would fall back to its index and could land on an
  // unrelated cue.
  if (isProvisional(checkpoint.cueId)) return;
  // A checkpoint that does not fit the cues leaves the playback untouched.
  if (auto adopted = adoptCheckpoint(currentPlayback_(), checkpoint)) setPlayback_(std::move(*adopted));
}

}  // namespace talvora::feature::session
