#pragma once
// The reader's narration and playback settings as the server keeps them: voice, music
// and ambience switches, voice volume and rate, and the story text's speed and pacing.

#include "feature/session/playback/story_playback_state.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

struct NarrationPreferences {
  bool enabled{};
  bool voiceEnabled{};
  bool musicEnabled{};
  bool ambienceEnabled{};
  float voiceVolume{};         // 0 to 1
  float voiceSpeed{};          // rate factor, 0.5 to 2.0
  float storyPlaybackSpeed{};  // one of the playback speed steps
  StoryPlaybackMode storyPlaybackMode{};

  static constexpr float kMinVoiceSpeed = 0.5f;
  static constexpr float kMaxVoiceSpeed = 2.0f;

  // Every value within its range; NaN counts as the lower bound.
  NarrationPreferences normalized() const;
  // The server's object: the four switches, the volume in whole percents (cut, not
  // rounded), both speeds and the mode's wire value, in that order. Ranges are applied
  // whether or not the record was normalised.
  platform::json::JsonObject toApiJson() const;
  // Tolerant: every member that is missing or unusable takes its default. The result is
  // normalised.
  static NarrationPreferences fromApiJson(const platform::json::JsonObject& json);

  bool operator==(const NarrationPreferences&) const = default;
};

}  // namespace talvora::feature::session
