#pragma once
// The procedural stage drawn as flat vector shapes: the nodes on stage at a moment of the
// scene's playback, moved by the camera, with an outline around the focused node.

#include <cstdint>
#include <source_location>
#include <vector>

#include "feature/session/scene/procedural_scene.hpp"
#include "feature/session/scene/procedural_shapes.hpp"
#include "platform/ui/layout/modifier.hpp"

namespace talvora::shared::ios {

// The shapes of a frame in painting order, in canvas fractions: each node's shapes in its
// camera-moved box, the focused node's outline over them. The environment, terrain and
// skyline nodes only with showEnvironment.
std::vector<feature::session::ProceduralShape> proceduralDrawList(const feature::session::ProceduralScene& scene,
                                                                  const feature::session::ProceduralFrame& frame,
                                                                  bool showEnvironment);

// A canvas filling the caller's layout. The frame and its draw list are kept while the
// inputs give an equal frame, so a still camera costs no rebuild. The camera moves only
// while animate holds and the platform allows motion.
void IosProceduralScene(const feature::session::ProceduralScene& scene, std::int64_t elapsedMs, bool animate,
                        bool showEnvironment, ui::Modifier layout = {},
                        std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
