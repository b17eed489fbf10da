/*
 * Defines one small struct per action and joins them in a variant that the reducer visits. A
 * struct carries just the data its handler needs, and those without data serve as plain signals. A
 * new action needs an entry in the variant and a handler in the reducer, whose visit does not
 * compile while an alternative is left unhandled.
 */
#pragma once
// Everything that can move the playback: frames, voice events, buttons, preferences
// and a newly loaded scene.

#include <cstdint>
#include <string>
#include <variant>

#include "feature/session/playback/story_playback_state.hpp"
#include "feature/session/story_scene_records.hpp"

namespace talvora::feature::session {

namespace story_playback_action {

struct Load {
  StorySceneDto scene;
  // Story time for which the last cue stays on after its own time; the reducer turns a negative
  // value into 0.
  std::int64_t postCueHoldMs = 0;
  bool fresh = false;  // just told: play from the start; false for a scene already seen
  bool operator==(const Load&) const = default;
};
struct Advance {
  // Scaled by the speed into story time; a value below 1 moves nothing.
  std::int64_t elapsedRealMs = 0;  // real milliseconds since the previous frame
  bool operator==(const Advance&) const = default;
};
struct Pause {
  bool operator==(const Pause&) const = default;
};
// Has no effect on a completed scene. In tap mode it clears the pause without starting the clock.
struct Resume {
  bool operator==(const Resume&) const = default;
};
// On the first cue this starts that cue again.
struct Previous {
  bool operator==(const Previous&) const = default;
};
// On the last cue this begins the closing hold, if there is one, and completes the scene when
// given again.
struct Next {
  bool operator==(const Next&) const = default;
};
struct SkipScene {
  bool operator==(const SkipScene&) const = default;
};
struct SetSpeed {
  float speed = 1.0f;
  bool operator==(const SetSpeed&) const = default;
};
struct SetMode {
  StoryPlaybackMode mode = StoryPlaybackMode::AdaptiveAuto;
  bool operator==(const SetMode&) const = default;
};
// Ignored unless the active cue belongs to this block.
struct AudioStarted {
  std::string blockId;
  bool operator==(const AudioStarted&) const = default;
};
struct AudioEnded {
  std::string blockId;
  bool operator==(const AudioEnded&) const = default;
};
struct OpenTranscript {
  bool operator==(const OpenTranscript&) const = default;
};
// Leaves the playback paused; going on takes a Resume.
struct CloseTranscript {
  bool operator==(const CloseTranscript&) const = default;
};

}  // namespace story_playback_action

// Inheriting the constructors lets an action be made straight from one of its alternatives.
struct StoryPlaybackAction
    : std::variant<story_playback_action::Load, story_playback_action::Advance, story_playback_action::Pause,
                   story_playback_action::Resume, story_playback_action::Previous, story_playback_action::Next,
                   story_playback_action::SkipScene, story_playback_action::SetSpeed, story_playback_action::SetMode,
                   story_playback_action::AudioStarted, story_playback_action::AudioEnded,
                   story_playback_action::OpenTranscript, story_playback_action::CloseTranscript> {
  using Load = story_playback_action::Load;
  using Advance = story_playback_action::Advance;
  using Pause = story_playback_action::Pause;
  using Resume = story_playback_action::Resume;
  using Previous = story_playback_action::Previous;
  using Next = story_playback_action::Next;
  using SkipScene = story_playback_action::SkipScene;
  using SetSpeed = story_playback_action::SetSpeed;
  using SetMode = story_playback_action::SetMode;
  using AudioStarted = story_playback_action::AudioStarted;
  using AudioEnded = story_playback_action::AudioEnded;
  using OpenTranscript = story_playback_action::OpenTranscript;
  using CloseTranscript = story_playback_action::CloseTranscript;
  using variant::variant;
};

}  // namespace talvora::feature::session
