#pragma once
// One entry of a session's transcript. Every entry carries the key its controller handed
// out ("e0", "e1", ...), unique among all entries that controller ever made.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/guest_encounter.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "feature/session/story_scene_records.hpp"

namespace talvora::feature::session {

namespace transcript_entry {

// The player's own turn: typed text or the text of the chosen choice.
struct User {
  std::string key;
  std::string text;
  bool operator==(const User&) const = default;
};

// A scene told by the storyteller, with the guest encounter of its message and the
// characters of its stage.
struct Scene {
  std::string key;
  StorySceneDto scene;
  std::optional<core::model::GuestEncounterEnvelopeDto> encounter;
  std::vector<ScenePortrait> portraits;
  bool operator==(const Scene&) const = default;
};

// The player let the story continue without input.
struct PassiveContinue {
  std::string key;
  bool operator==(const PassiveContinue&) const = default;
};

// A notice of the system.
struct System {
  std::string key;
  std::string text;
  bool operator==(const System&) const = default;
};

}  // namespace transcript_entry

struct TranscriptEntry : std::variant<transcript_entry::User, transcript_entry::Scene,
                                      transcript_entry::PassiveContinue, transcript_entry::System> {
  using User = transcript_entry::User;
  using Scene = transcript_entry::Scene;
  using PassiveContinue = transcript_entry::PassiveContinue;
  using System = transcript_entry::System;
  using variant::variant;

  const std::string& key() const {
    return std::visit([](const auto& entry) -> const std::string& { return entry.key; }, *this);
  }
};

}  // namespace talvora::feature::session
