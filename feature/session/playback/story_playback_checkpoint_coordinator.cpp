#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "platform/async/cancellation.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {

namespace {

std::optional<std::string> nonBlank(std::optional<std::string> id) {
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
  return durationMs - remainingMs;
}

// Out of memory is not a failed write; nor is cancellation.
bool isOrdinaryFailure(const std::exception& e) {
  return !platform::async::isCancellation(e) && dynamic_cast<const std::bad_alloc*>(&e) == nullptr;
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
  const auto guard = co_await mutex_.lock();
  if (!latestAssistantMessageId_) co_return false;
  // Read only now: a write that waited for the lock reports the position of its own time.
  const StoryPlaybackState playback = currentPlayback_();
  const StoryCue* cue = playback.activeCue();
  if (cue == nullptr || isProvisional(cue->id)) co_return false;

  const std::int64_t elapsed = playback.completed ? cue->durationMs : playedMs(cue->durationMs, playback.remainingMs);
  const PlaybackCheckpointWriteDto record{
      .assistantMessageId = *latestAssistantMessageId_,
      .cueId = cue->id,
      .cueIndex = playback.cueIndex,
      .cueElapsedMs = std::clamp<std::int64_t>(elapsed, 0, kMaxCueElapsedMs),
      .paused = playback.paused && !playback.completed,
      .completed = playback.completed,
      .expectedRevision = checkpointRevision_,
  };

  std::optional<PlaybackCheckpointResponseDto> answer;
  try {
    answer = co_await savePlaybackCheckpoint_(sessionId_, record);
  } catch (const std::exception& e) {
    if (!isOrdinaryFailure(e)) throw;
    co_return false;
  }
  if (!answer) co_return false;
  checkpointRevision_ = std::max(checkpointRevision_, answer->playbackCheckpointRevision);
  co_return true;
}

void StoryPlaybackCheckpointCoordinator::reconcile(std::optional<std::string> latestAssistantMessageId,
                                                   std::optional<PlaybackCheckpointDto> checkpoint,
                                                   std::int64_t revision) {
  latestAssistantMessageId_ = nonBlank(std::move(latestAssistantMessageId));
  const std::int64_t snapshotRevision = std::max<std::int64_t>(revision, 0);
  if (checkpoint && checkpoint->revision > checkpointRevision_ && checkpoint->revision <= snapshotRevision &&
      latestAssistantMessageId_ && checkpoint->assistantMessageId == *latestAssistantMessageId_) {
    adopt(*checkpoint);
  }
  checkpointRevision_ = std::max(checkpointRevision_, snapshotRevision);
}

void StoryPlaybackCheckpointCoordinator::setLatestAssistantMessageId(std::optional<std::string> id) {
  latestAssistantMessageId_ = nonBlank(std::move(id));
}

void StoryPlaybackCheckpointCoordinator::adopt(const PlaybackCheckpointDto& checkpoint) {
  StoryPlaybackState playback = currentPlayback_();
  if (playback.cues.empty() || isProvisional(checkpoint.cueId)) return;

  const auto& cues = playback.cues.items();
  const auto byId = std::find_if(cues.begin(), cues.end(),
                                 [&](const StoryCue& cue) { return cue.id == checkpoint.cueId; });
  const std::int64_t position = byId != cues.end() ? byId - cues.begin() : checkpoint.cueIndex;
  if (position < 0 || position >= static_cast<std::int64_t>(cues.size())) return;
  const bool lastCue = position + 1 == static_cast<std::int64_t>(cues.size());
  if (checkpoint.completed && !lastCue) return;

  const StoryCue& cue = cues[static_cast<std::size_t>(position)];
  const std::int64_t duration = std::max<std::int64_t>(cue.durationMs, 0);
  const std::int64_t elapsed = std::clamp<std::int64_t>(checkpoint.cueElapsedMs, 0, duration);
  if (checkpoint.completed) {
    playback.playing = false;
    playback.paused = false;
    playback.remainingMs = 0;
  } else if (checkpoint.paused) {
    playback.playing = false;
    playback.paused = true;
    playback.remainingMs = duration - elapsed;
  } else {
    playback.playing = playback.preferences.mode == StoryPlaybackMode::AdaptiveAuto;
    playback.paused = false;
    playback.remainingMs = duration - elapsed;
  }
  playback.cueIndex = static_cast<std::int32_t>(position);
  playback.completed = checkpoint.completed;
  playback.inPostCueHold = false;
  playback.audioClockBlockId.reset();
  playback.transcriptOpen = false;
  setPlayback_(std::move(playback));
}

}  // namespace talvora::feature::session
