#include "mobile/shared-ios/screens/stage/ios_scene_media_layers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "platform/image/ui/async_image.hpp"
#include "platform/text/utf16.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::shared::ios {

using feature::session::SceneLayer;
using feature::session::SceneLayerTransform;

namespace {

// Scene numbers are limited to a range; one that is not finite stands at the lower bound
// before the limit, so NaN and infinities never reach the drawing.
float limited(float value, float lower, float upper) {
  if (!std::isfinite(value)) return lower;
  return std::clamp(value, lower, upper);
}

// How much deeper a push-in of amount 1 zooms at the end of its cycle.
constexpr double kPushInDepth = 0.025;

SceneLayerTransform motion(std::string_view mode, double t, std::int64_t ms, double a) {
  if (mode == "drift")
    return {static_cast<float>(std::sin(0.45 * t) * a * 0.04), static_cast<float>(std::cos(0.32 * t) * a * 0.03), 1.0f};
  if (mode == "push_in") {
    const double p = static_cast<double>(ms % 12000) / 12000.0;
    return {0.0f, 0.0f, static_cast<float>(1.0 + 0.5 * (1.0 - std::cos(std::numbers::pi * p)) * kPushInDepth * a)};
  }
  if (mode == "shake")
    return {static_cast<float>(std::sin(9.0 * t) * a * 0.006), static_cast<float>(std::cos(12.0 * t) * a * 0.005),
            1.0f};
  if (mode == "pan_left") return {static_cast<float>(std::sin(0.25 * t) * a * -0.04), 0.0f, 1.0f};
  if (mode == "pan_right") return {static_cast<float>(std::sin(0.25 * t) * a * 0.04), 0.0f, 1.0f};
  return {};
}

}  // namespace

SceneLayerTransform layerTransform(const SceneLayer& layer, std::int64_t elapsedMs, bool animate) {
  const float a = limited(layer.motionAmount, 0.0f, 1.0f);
  if (!animate || a == 0.0f) return {};
  const std::int64_t ms = std::max<std::int64_t>(elapsedMs, 0);
  return motion(layer.motionMode, static_cast<double>(ms) / 1000.0, ms, static_cast<double>(a));
}

SceneLayerGeometry sceneLayerGeometry(const SceneLayer& layer, const SceneLayerTransform& transform, float width,
                                      float height) {
  const float px = limited(layer.positionX, 0.0f, 1.0f);
  const float py = limited(layer.positionY, 0.0f, 1.0f);
  const float w = limited(layer.widthRatio, 0.01f, 1.0f);
  const float h = limited(layer.heightRatio, 0.01f, 1.0f);
  SceneLayerGeometry g;
  g.width = w * width;
  g.height = h * height;
  g.x = width * (px - w / 2 + transform.offsetXRatio);
  g.y = height * (py - h / 2 + transform.offsetYRatio);
  g.biasX = 2 * px - 1;
  g.biasY = 2 * py - 1;
  g.contain = layer.fit == "contain";
  g.alpha = limited(layer.opacity, 0.0f, 1.0f);
  g.scale = limited(layer.scale, 0.4f, 1.5f) * transform.scaleMultiplier;
  // A radius beyond the box's larger side blurs the box into one wash anyway.
  const float blur = std::isfinite(layer.blur) ? layer.blur : 0.0f;
  g.blur = blur > 0 ? std::min(blur, std::max(g.width, g.height)) : 0.0f;
  g.zIndex = layer.zIndex;
  return g;
}

float sceneLayerLargestScale(const SceneLayer& layer) {
  const float a = limited(layer.motionAmount, 0.0f, 1.0f);
  // A push-in deepens through its cycle towards this zoom.
  const float motion = layer.motionMode == "push_in" ? static_cast<float>(1.0 + kPushInDepth * a) : 1.0f;
  return limited(layer.scale, 0.4f, 1.5f) * motion;
}

std::vector<const SceneLayer*> sceneLayerDrawOrder(const std::vector<SceneLayer>& layers) {
  std::vector<const SceneLayer*> order;
  order.reserve(layers.size());
  for (const SceneLayer& layer : layers) order.push_back(&layer);
  std::stable_sort(order.begin(), order.end(), [](const SceneLayer* a, const SceneLayer* b) {
    if (a->zIndex != b->zIndex) return a->zIndex < b->zIndex;
    return platform::text::lessUtf16(a->imageUrl, b->imageUrl);
  });
  return order;
}

void IosSceneMediaLayers(const std::vector<SceneLayer>& layers, std::int64_t elapsedMs, bool animate,
                         const std::string& description, ui::Modifier layout, Loc loc) {
  // Clipped: a layer pushed in, drifting or placed past an edge must not paint over what
  // stands around the picture (the stage's controls, the player's rows).
  const ui::Modifier picture =
      layout.clip(ui::RectangleShape())
          .semantics([&](ui::SemanticsConfiguration& s) { ui::contentDescription(s, description); }, true);
  ui::BoxWithConstraints(
      picture,
      [&](const ui::BoxWithConstraintsScope& scope) {
        const float width = std::isfinite(scope.maxWidth.value) ? scope.maxWidth.value : 0.0f;
        const float height = std::isfinite(scope.maxHeight.value) ? scope.maxHeight.value : 0.0f;
        // The layers are placed from the picture's top-left corner and aligned by absolute
        // biases, whatever the language's direction.
        ui::CompositionLocalProvider({ui::LocalLayoutDirection.provides(ui::LayoutDirection::Ltr)}, [&] {
          ui::Box(ui::Modifier().fillMaxSize(), [&] {
            for (const SceneLayer* layer : sceneLayerDrawOrder(layers)) {
              const SceneLayerGeometry g =
                  sceneLayerGeometry(*layer, layerTransform(*layer, elapsedMs, animate), width, height);
              ui::Modifier m = ui::Modifier()
                                   .absoluteOffset(ui::Dp(g.x), ui::Dp(g.y))
                                   .size(ui::Dp(g.width), ui::Dp(g.height))
                                   .zIndex(static_cast<float>(g.zIndex));
              // The alpha goes onto the one image it fades rather than into a layer of its
              // own: the same pixels without a picture-sized group every frame.
              if (g.scale != 1.0f) m = m.scale(g.scale);
              if (g.blur > 0.0f) m = m.blur(ui::Dp(g.blur));
              ui::key(layer->imageUrl, [&] {  // layers sharing an address keep their order
                platform::image::AsyncImage(layer->imageUrl, std::nullopt,
                                            {.modifier = std::move(m),
                                             .alignment = ui::BiasAlignment(g.biasX, g.biasY),
                                             .contentScale = g.contain ? ui::ContentScale::Fit : ui::ContentScale::Crop,
                                             .alpha = g.alpha,
                                             .drawnScale = sceneLayerLargestScale(*layer)});
              });
            }
          });
        });
      },
      loc);
}

void IosCueButton(const std::string& glyph, const std::string& label, bool enabled, std::function<void()> onClick,
                  Loc loc) {
  ui::TextButton(
      std::move(onClick),
      {.modifier = ui::Modifier().semantics([&](ui::SemanticsConfiguration& s) { ui::contentDescription(s, label); }),
       .enabled = enabled},
      [&] {
        ui::Text(glyph, {.color = ui::Color::white(),
                         .fontWeight = ui::FontWeight::Bold(),
                         .style = ui::theme::typography().labelLarge});
      },
      loc);
}

}  // namespace talvora::shared::ios
