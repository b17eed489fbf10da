#pragma once
// Keeps the reader's place in the latest told scene on the server: writes the position
// of the current playback, one write at a time, and after a load moves the playback to a
// newer position that the server holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/playback_checkpoint.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "platform/async/async_mutex.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

using core::model::PlaybackCheckpointDto;
using core::model::PlaybackCheckpointResponseDto;
using core::model::PlaybackCheckpointWriteDto;

class StoryPlaybackCheckpointCoordinator {
 public:
  // The transport's checkpoint write. An absent answer means the transport has none to
  // give. Both arguments stay alive until the returned task has finished.
  using SavePlaybackCheckpoint = std::function<platform::async::Task<std::optional<PlaybackCheckpointResponseDto>>(
      const std::string& sessionId, const PlaybackCheckpointWriteDto& checkpoint)>;
  using CurrentPlayback = std::function<StoryPlaybackState()>;
  using SetPlayback = std::function<void(StoryPlaybackState)>;

  // Cues of a scene that is still being written; their position is never stored.
  static constexpr std::string_view kProvisionalCuePrefix = "provisional:";
  // The longest time into a cue that a write reports.
  static constexpr std::int64_t kMaxCueElapsedMs = 600000;

  StoryPlaybackCheckpointCoordinator(std::string sessionId, SavePlaybackCheckpoint savePlaybackCheckpoint,
                                     CurrentPlayback currentPlayback, SetPlayback setPlayback);
  StoryPlaybackCheckpointCoordinator(const StoryPlaybackCheckpointCoordinator&) = delete;
  StoryPlaybackCheckpointCoordinator& operator=(const StoryPlaybackCheckpointCoordinator&) = delete;

  // Writes the position of the playback as it is once the previous write has ended.
  // False, without a request, when there is no assistant message, no active cue or a
  // provisional one; false, too, when the write fails in an ordinary way or the transport
  // gives no answer. Cancellation and fatal errors are rethrown. The coordinator must
  // outlive the returned task.
  platform::async::Task<bool> persist();

  // After a load: names the latest assistant message (blank names none), adopts the
  // checkpoint when it is newer than what is known and no newer than the snapshot, and
  // raises the known revision to the snapshot's. Never suspends, never throws.
  void reconcile(std::optional<std::string> latestAssistantMessageId, std::optional<PlaybackCheckpointDto> checkpoint,
                 std::int64_t revision);

  // For every accepted turn result: its assistant message id (blank names none).
  void setLatestAssistantMessageId(std::optional<std::string> id);

  const std::optional<std::string>& latestAssistantMessageId() const noexcept { return latestAssistantMessageId_; }
  std::int64_t checkpointRevision() const noexcept { return checkpointRevision_; }

 private:
  void adopt(const PlaybackCheckpointDto& checkpoint);

  std::string sessionId_;
  SavePlaybackCheckpoint savePlaybackCheckpoint_;
  CurrentPlayback currentPlayback_;
  SetPlayback setPlayback_;
  platform::async::AsyncMutex mutex_;
  std::optional<std::string> latestAssistantMessageId_;
  std::int64_t checkpointRevision_ = 0;  // only ever raised
};

}  // namespace talvora::feature::session
