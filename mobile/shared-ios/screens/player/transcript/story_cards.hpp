#pragma once
// The cards of the transcript: a finished scene block by block, the scene still being
// written, and one labelled piece of prose. They share one frame and one set of prose
// styles, so the whole session reads as one page.

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/story_scene_records.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// Only exactly "dialogue" names its speaker and is quoted; any other type reads as
// narration.
bool isDialogueBlock(std::string_view type);
// The speaker and the emotion that are present, joined by " · "; empty when neither is.
std::string sceneSpeakerLine(const std::optional<std::string>& speaker, const std::optional<std::string>& emotion);
// The text between curly double quotes, nothing trimmed.
std::string quotedDialogue(std::string_view text);
// While a scene is written only a dialogue block with a speaker names it, without emotion.
std::optional<std::string> provisionalSpeakerLine(const feature::session::ProvisionalSceneBlock& block);

void StorySceneCard(const feature::session::StorySceneDto& scene, Loc loc = Loc::current());
void ProvisionalSceneCard(const feature::session::SharedList<feature::session::ProvisionalSceneBlock>& blocks,
                          Loc loc = Loc::current());
// label is already in the reader's language.
void PlayerProseCard(const std::string& label, const std::string& text, Loc loc = Loc::current());

}  // namespace talvora::shared::ios
