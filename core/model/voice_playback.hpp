#pragma once
// Voiced story beats: the audio lines the player can play, and the measurements of how
// playing one went, carried to the analytics call. Neither is JSON: the service layer
// builds the request body from an event's fields.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace talvora::core::model {

struct VoicePlaybackLine {
  VoicePlaybackLine(std::string url, std::string requestId, std::string cacheHint, std::string blockId)
      : url(std::move(url)),
        requestId(std::move(requestId)),
        cacheHint(std::move(cacheHint)),
        blockId(std::move(blockId)) {}

  std::string url;        // the line's audio
  std::string requestId;  // "" when the line has none
  std::string cacheHint;  // "unknown" when the line has none
  std::string blockId;    // the scene block the line voices

  bool operator==(const VoicePlaybackLine&) const = default;
};

// A null measurement was not taken and is left out of the request; everything else is
// always sent.
struct VoicePlaybackEvent {
  VoicePlaybackEvent(std::string eventType, std::string voiceRequestId, std::int32_t lineOrdinal,
                     std::int32_t retryOrdinal, std::string cacheHint, std::string cacheResult,
                     std::optional<std::int32_t> httpStatus, std::string statusClass, std::string errorClass,
                     std::string reason, std::optional<std::int64_t> startupMs,
                     std::optional<std::int64_t> interLineGapMs, std::optional<std::int64_t> playedMs,
                     std::optional<double> completionRatio, std::optional<bool> queueRetained)
      : eventType(std::move(eventType)),
        voiceRequestId(std::move(voiceRequestId)),
        lineOrdinal(lineOrdinal),
        retryOrdinal(retryOrdinal),
        cacheHint(std::move(cacheHint)),
        cacheResult(std::move(cacheResult)),
        httpStatus(httpStatus),
        statusClass(std::move(statusClass)),
        errorClass(std::move(errorClass)),
        reason(std::move(reason)),
        startupMs(startupMs),
        interLineGapMs(interLineGapMs),
        playedMs(playedMs),
        completionRatio(completionRatio),
        queueRetained(queueRetained) {}

  std::string eventType;
  std::string voiceRequestId;
  std::int32_t lineOrdinal;
  std::int32_t retryOrdinal;
  std::string cacheHint;
  std::string cacheResult;
  std::optional<std::int32_t> httpStatus;
  std::string statusClass;
  std::string errorClass;
  std::string reason;
  std::optional<std::int64_t> startupMs;
  std::optional<std::int64_t> interLineGapMs;
  std::optional<std::int64_t> playedMs;
  std::optional<double> completionRatio;
  std::optional<bool> queueRetained;

  bool operator==(const VoicePlaybackEvent&) const = default;
};

}  // namespace talvora::core::model
