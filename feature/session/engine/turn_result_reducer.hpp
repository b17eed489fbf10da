#pragma once
// The pure builders that turn a told scene and its cinematic object into parts of the
// next session state, shared by the application of a turn answer and by the loader: the
// characters on stage, the playback with its dramatic pause, the scene's audio, and the
// states for an accepted answer and for one that breaks the scene contract.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/turn_result.hpp"
#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/playback/story_playback_state.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "feature/session/story_scene_records.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

// The text of an object's member: a string's content, or a number's or boolean's literal
// as written; nothing for a missing member, null, an array or an object.
std::optional<std::string> memberText(const platform::json::JsonElement& object, std::string_view key);

class TurnResultReducer {
 public:
  using JsonElement = platform::json::JsonElement;

  struct Result {
    SessionUiState state;  // to publish
    bool accepted = false;
    bool referralHintConsumed = false;  // the controller's referral-hint flag must be set
    bool operator==(const Result&) const = default;
  };

  // Voice keys resolve against mediaBaseUrl; without one, a line needs its own URL.
  explicit TurnResultReducer(std::optional<std::string> mediaBaseUrl) : mediaBaseUrl_(std::move(mediaBaseUrl)) {}

  // The characters of the scene's stage; none carry over from the current one.
  std::vector<ScenePortrait> portraits(const std::optional<JsonElement>& cinematic) const;

  // Loads the scene into the playback, holding after its last cue when the cinematic
  // pacing asks for a dramatic pause.
  StoryPlaybackState playback(const StoryPlaybackState& current, const StorySceneDto& scene,
                              const std::optional<JsonElement>& cinematic, bool fresh) const;

  // The scene's narration lines, music, ambience, effects, still image and video. Without
  // an object, the previous audio itself; otherwise a new value one version on, keeping
  // the previous music, mood, ambience and image where the object names none.
  TurnAudio audio(const std::optional<JsonElement>& cinematic, const TurnAudio& previous) const;

  // The state for a rejected answer: the error shown, the turn no longer in flight, the
  // preview gone; choices, transcript, stage and playback as they were.
  Result invalid(const SessionUiState& state, std::exception_ptr cause) const;

  // The state for an answer whose scene passed the contract (its response and scene are
  // there): the scene appended under key, the turn over, its choices, stage, audio,
  // playback and progress. The first chapter or milestone while the referral hint is
  // unused shows it.
  Result answered(const SessionUiState& state, const core::model::TurnResultDto& result, const std::string& key,
                  bool referralHintUsed) const;

  const std::optional<std::string>& mediaBaseUrl() const noexcept { return mediaBaseUrl_; }

 private:
  std::optional<VoicePlaybackLine> voiceLine(const JsonElement& element) const;

  std::optional<std::string> mediaBaseUrl_;
};

}  // namespace talvora::feature::session
