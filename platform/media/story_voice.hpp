#pragma once
// The narration voice of a story session: one line at a time, with start and end reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>

namespace talvora::platform::media {

// Asks the voice player to play the line of one block again from its start; each request
// carries a new id.
struct StoryVoiceReplayRequest {
  std::int64_t id = 0;
  std::string blockId;
  bool operator==(const StoryVoiceReplayRequest&) const = default;
};
std::string toString(const StoryVoiceReplayRequest& r);
std::ostream& operator<<(std::ostream& os, const StoryVoiceReplayRequest& r);

// What the player reads of a voice line.
struct VoiceLineRef {
  std::string url;
  std::string blockId;
  bool operator==(const VoiceLineRef&) const = default;
};

struct StoryVoiceParams {
  std::optional<VoiceLineRef> line;
  std::optional<std::string> authorization;  // none: no header; empty: an empty header
  bool playing = false;
  float rate = 1.0f;
  float volume = 1.0f;
  std::optional<StoryVoiceReplayRequest> replayRequest;
  std::function<void(std::int64_t)> onReplayHandled;
  std::function<void(const std::string&)> onStarted;
  std::function<void(const std::string&)> onEnded;
};

// A UI function that draws nothing; call it on every update with the current inputs.
void StoryVoice(StoryVoiceParams params, std::source_location loc = std::source_location::current());

// The nine inputs in their usual order; Line is any record with url and blockId.
template <class Line>
void PlatformStoryVoice(const std::optional<Line>& line, std::optional<std::string> authorization, bool playing,
                        float rate, float volume, std::optional<StoryVoiceReplayRequest> replayRequest,
                        std::function<void(std::int64_t)> onReplayHandled,
                        std::function<void(const std::string&)> onStarted,
                        std::function<void(const std::string&)> onEnded,
                        std::source_location loc = std::source_location::current()) {
  std::optional<VoiceLineRef> ref;
  if (line) ref = VoiceLineRef{line->url, line->blockId};
  StoryVoice({std::move(ref), std::move(authorization), playing, rate, volume, std::move(replayRequest),
              std::move(onReplayHandled), std::move(onStarted), std::move(onEnded)},
             loc);
}

}  // namespace talvora::platform::media
