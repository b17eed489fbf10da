#pragma once
// The image layers of a cinematic scene drawn as one picture, and the icon button of the
// stage's controls bar.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "feature/session/scene/cinematic_scene.hpp"
#include "platform/ui/layout/modifier.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// The motion of one layer at a moment of the stage clock; neutral (0, 0, 1) while motion is
// not allowed, for an amount of 0 and for a mode the stage does not know.
feature::session::SceneLayerTransform layerTransform(const feature::session::SceneLayer& layer, std::int64_t elapsedMs,
                                                     bool animate);

// Where and how one layer is drawn in a picture of width W and height H (pt), every scene
// number limited to its range (a number that is not finite counts as the range's lower
// bound).
struct SceneLayerGeometry {
  float x = 0, y = 0;           // top-left corner of the box, from the picture's top-left corner
  float width = 0, height = 0;  // the box
  float biasX = 0, biasY = 0;   // the image's alignment in the box: -1 left/top, 1 right/bottom
  bool contain = false;         // the whole image inside the box; else it covers the box, cropped
  float alpha = 1;
  float scale = 1;  // about the box's centre, motion included
  float blur = 0;   // radius in pt, at most the box's larger side; 0: none
  std::int32_t zIndex = 0;
  bool operator==(const SceneLayerGeometry&) const = default;
};
SceneLayerGeometry sceneLayerGeometry(const feature::session::SceneLayer& layer,
                                      const feature::session::SceneLayerTransform& transform, float width,
                                      float height);

// The largest scale a layer is drawn at through its motion (its own scale, and a push-in's
// zoom at its deepest): its picture is decoded for its box times this, so that a zoomed
// layer shows as many pixels as it covers.
float sceneLayerLargestScale(const feature::session::SceneLayer& layer);

// Drawing order: by zIndex, then imageUrl in plain byte order; equal layers keep their order.
std::vector<const feature::session::SceneLayer*> sceneLayerDrawOrder(
    const std::vector<feature::session::SceneLayer>& layers);

// The layers as one picture filling the caller's layout, moving with elapsedMs while
// animate holds; description is what assistive technology reads for the whole picture.
void IosSceneMediaLayers(const std::vector<feature::session::SceneLayer>& layers, std::int64_t elapsedMs, bool animate,
                         const std::string& description, ui::Modifier layout = {}, Loc loc = Loc::current());

// A text button showing one glyph in bold white (also while disabled); label is what
// assistive technology reads.
void IosCueButton(const std::string& glyph, const std::string& label, bool enabled, std::function<void()> onClick,
                  Loc loc = Loc::current());

}  // namespace talvora::shared::ios
