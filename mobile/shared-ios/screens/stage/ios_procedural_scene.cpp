/*
 * Draws a procedural scene as vector shapes on a canvas of any size. IosProceduralScene gets the
 * frame for the elapsed time, proceduralDrawList turns its nodes into shapes in canvas fractions,
 * and paintList pairs them with parsed colours. paint later scales the fractions to pixels. A
 * remembered ProceduralCache holds the last inputs, frame and paint list, so unchanged inputs keep
 * the list already built.
 */
#include "mobile/shared-ios/screens/stage/ios_procedural_scene.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

using feature::session::ProceduralFrame;
using feature::session::ProceduralNode;
using feature::session::ProceduralScene;
using feature::session::ProceduralShape;

namespace {

constexpr std::string_view kFocusFallbackColor = "#D8C9A3";
constexpr float kFocusAlpha = 0.9f;
constexpr float kFocusCornerFactor = 0.08f;
constexpr ui::Dp kFocusStroke{2};

bool isEnvironment(std::string_view type) { return type == "environment" || type == "terrain" || type == "skyline"; }

// "#rrggbb" as an opaque colour with the shape's alpha; nothing for any other text.
std::optional<ui::Color> shapeColor(std::string_view text, float alpha) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
  // Parsing stops without an error at the first character that is no hex digit, so the end must be
  // checked too: "#12G456" would otherwise pass as 0x12.
  if (error != std::errc() || end != text.data() + 7) return std::nullopt;
  // "#D8C9A3" gives 0xFFD8C9A3 before the alpha is applied. An alpha that is NaN or infinite
  // becomes 0, which hides the shape.
  return ui::Color(0xFF000000u | rgb).copy(std::isfinite(alpha) ? alpha : 0.0f);
}

// One shape ready to paint: its colour is read once, when the draw list is built.
struct PaintOp {
  ProceduralShape shape;
  ui::Color color;
};
using PaintList = std::vector<PaintOp>;

void paint(ui::DrawScope& scope, const PaintList& ops) {
  ui::Canvas& canvas = scope.canvas();
  const float w = scope.size().width, h = scope.size().height;
  // Corner radii and line widths scale with the shorter side, positions with their own axis. On a
  // 400 by 800 canvas a rectangle with x 0.25 and width 0.5 runs from 100 to 300, and a corner
  // radius of 0.05 is 20 pixels.
  const float m = std::min(w, h);
  const float stroke = scope.px(kFocusStroke);
  for (const PaintOp& op : ops) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, ProceduralShape::Rectangle>) {
            const ui::Rect r{s.x * w, s.y * h, (s.x + s.width) * w, (s.y + s.height) * h};
            const float radius = s.cornerRadius * m;
            const ui::CornerRadii radii{radius, radius, radius, radius};
            if (s.outline)
              canvas.strokeRoundRect(r, radii, op.color, {stroke, ui::Stroke::Cap::Butt});
            else
              canvas.drawRoundRect(r, radii, ui::Brush::solid(op.color));
          } else if constexpr (std::is_same_v<S, ProceduralShape::Ellipse>) {
            canvas.drawOval({(s.centerX - s.radiusX) * w, (s.centerY - s.radiusY) * h, (s.centerX + s.radiusX) * w,
                             (s.centerY + s.radiusY) * h},
                            ui::Brush::solid(op.color));
          } else if constexpr (std::is_same_v<S, ProceduralShape::Line>) {
            canvas.drawLine({s.fromX * w, s.fromY * h}, {s.toX * w, s.toY * h}, op.color,
                            {s.width * m, ui::Stroke::Cap::Butt});
          } else {
            if (s.points.empty()) return;
            ui::Path path;
            path.points.reserve(s.points.size());
            for (const auto& [x, y] : s.points) path.points.push_back({x * w, y * h});
            canvas.drawPath(path, ui::Brush::solid(op.color));
          }
        },
        static_cast<const ProceduralShape::variant&>(op.shape));
  }
}

// What the view keeps between passes: the inputs of the last frame, the frame, and the
// paint list of that frame.
struct ProceduralCache {
  std::optional<ProceduralScene> scene;
  std::int64_t elapsedMs = 0;
  bool motion = false;
  ProceduralFrame frame;
  bool showEnvironment = false;
  // Shared with the draw callback, which may still hold the old list after a new one is stored
  // here; it is const so that neither changes it.
  std::shared_ptr<const PaintList> ops;
};

std::shared_ptr<const PaintList> paintList(const ProceduralScene& scene, const ProceduralFrame& frame,
                                           bool showEnvironment) {
  auto ops = std::make_shared<PaintList>();
  for (ProceduralShape& shape : proceduralDrawList(scene, frame, showEnvironment)) {
    // The colour is read before the shape is moved from. A shape whose colour text cannot be
    // parsed is left out.
    const std::optional<ui::Color> color = shapeColor(shape.color(), shape.alpha());
    if (color) ops->push_back({std::move(shape), *color});
  }
  return ops;
}

}  // namespace

std::vector<ProceduralShape> proceduralDrawList(const ProceduralScene& scene, const ProceduralFrame& frame,
                                                bool showEnvironment) {
  std::vector<ProceduralShape> shapes;
  for (const ProceduralNode& node : frame.nodes) {
    // Skipping the node here drops its focus outline as well.
    if (!showEnvironment && isEnvironment(node.type)) continue;
    const float x = node.bounds[0] + frame.cameraOffsetX;
    const float y = node.bounds[1] + frame.cameraOffsetY;
    const float width = node.bounds[2], height = node.bounds[3];
    std::vector<ProceduralShape> own = feature::session::proceduralComponentShapes(scene, node, x, y, width, height);
    shapes.insert(shapes.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    if (frame.focusedNodeId == node.id) {
      // The outline follows this node's own shapes, so nodes later in the frame can still cover
      // it. A box of 0.5 by 0.25 gets a corner radius of 0.25 * 0.08 = 0.02.
      shapes.push_back(ProceduralShape::Rectangle{
          .x = x,
          .y = y,
          .width = width,
          .height = height,
          .color = node.palette.size() >= 2 ? node.palette[1] : std::string(kFocusFallbackColor),
          .alpha = kFocusAlpha,
          .cornerRadius = std::min(width, height) * kFocusCornerFactor,
          .outline = true});
    }
  }
  return shapes;
}

void IosProceduralScene(const ProceduralScene& scene, std::int64_t elapsedMs, bool animate, bool showEnvironment,
                        ui::Modifier layout, std::source_location loc) {
  ui::group(
      [&] {
        auto& cache = ui::remember([] { return std::make_shared<ProceduralCache>(); });
        ProceduralCache& c = *cache;
        const bool motion = animate && !ui::LocalReduceMotion.current();
        const bool newScene = !c.scene || !(*c.scene == scene);
        if (newScene || c.elapsedMs != elapsedMs || c.motion != motion || !c.ops) {
          ProceduralFrame frame = feature::session::proceduralFrame(scene, elapsedMs, motion);
          // Compared by value: a new time that fires no cue under a still camera keeps the
          // draw list.
          if (newScene || !c.ops || !(frame == c.frame) || c.showEnvironment != showEnvironment) {
            // The list is built before the frame is moved into the cache. With an equal frame
            // neither is touched, as the stored frame already has the same value.
            c.ops = paintList(scene, frame, showEnvironment);
            c.frame = std::move(frame);
          }
          if (newScene) c.scene = scene;
          // Stored even when the frame came out equal, so a further pass at the same time does not
          // compute it again.
          c.elapsedMs = elapsedMs;
          c.motion = motion;
        } else if (c.showEnvironment != showEnvironment) {
          // The flag decides which nodes are drawn and has no part in the frame, so the cached
          // frame serves.
          c.ops = paintList(scene, c.frame, showEnvironment);
        }
        c.showEnvironment = showEnvironment;
        ui::Box(layout.drawBehind([ops = c.ops](ui::DrawScope& s) { paint(s, *ops); }));
      },
      loc);
}

}  // namespace talvora::shared::ios
