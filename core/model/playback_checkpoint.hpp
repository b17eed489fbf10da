#pragma once
// Where the reader stands in a scene's cues: the position the backend stores, the body
// that asks it to store one, and its reply.

#include <cstdint>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct PlaybackCheckpointDto {
  std::string assistantMessageId;
  std::string cueId;
  std::int32_t cueIndex = 0;
  std::int64_t cueElapsedMs = 0;
  bool paused = false;
  bool completed = false;
  std::int64_t revision = 0;  // higher is newer
  std::string updatedAt;      // not interpreted

  bool operator==(const PlaybackCheckpointDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using C = PlaybackCheckpointDto;
    return fields(field("assistant_message_id", &C::assistantMessageId), field("cue_id", &C::cueId),
                  field("cue_index", &C::cueIndex), field("cue_elapsed_ms", &C::cueElapsedMs),
                  field("paused", &C::paused), field("completed", &C::completed), field("revision", &C::revision),
                  field("updated_at", &C::updatedAt));
  }
};

// The body of the save call. The backend expects all seven keys, so every one is
// written, also when it holds "", 0 or false.
struct PlaybackCheckpointWriteDto {
  std::string assistantMessageId;
  std::string cueId;
  std::int32_t cueIndex = 0;
  std::int64_t cueElapsedMs = 0;
  bool paused = false;
  bool completed = false;
  std::int64_t expectedRevision = 0;

  bool operator==(const PlaybackCheckpointWriteDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using W = PlaybackCheckpointWriteDto;
    return fields(required("assistant_message_id", &W::assistantMessageId), required("cue_id", &W::cueId),
                  required("cue_index", &W::cueIndex), required("cue_elapsed_ms", &W::cueElapsedMs),
                  required("paused", &W::paused), required("completed", &W::completed),
                  required("expected_revision", &W::expectedRevision));
  }
};

struct PlaybackCheckpointResponseDto {
  PlaybackCheckpointDto playbackCheckpoint;
  std::int64_t playbackCheckpointRevision = 0;

  bool operator==(const PlaybackCheckpointResponseDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using R = PlaybackCheckpointResponseDto;
    return fields(required("playback_checkpoint", &R::playbackCheckpoint),
                  required("playback_checkpoint_revision", &R::playbackCheckpointRevision));
  }
};

}  // namespace talvora::core::model
