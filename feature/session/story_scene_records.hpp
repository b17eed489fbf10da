#pragma once
// The scene records playback reads come from the wire model.

#include "core/model/scene_records.hpp"

namespace talvora::feature::session {

using core::model::StorySceneBlockDto;
using core::model::StorySceneDto;
using core::model::StorySceneInteractionDto;

}  // namespace talvora::feature::session
