#pragma once
// Flat vector shapes for one procedural node, drawn by the stage view first to last.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "feature/session/scene/procedural_scene.hpp"

namespace talvora::feature::session {

// Coordinates and lengths are stage fractions (x to the right, y downwards); colours
// are "#rrggbb"; alpha is 0..1.
namespace procedural_shape {

struct Rectangle {
  float x = 0, y = 0, width = 0, height = 0;  // top-left corner and size
  std::string color;
  float alpha = 1;
  float cornerRadius = 0;
  bool outline = false;
  bool operator==(const Rectangle&) const = default;
};

struct Ellipse {
  float centerX = 0, centerY = 0, radiusX = 0, radiusY = 0;
  std::string color;
  float alpha = 1;
  bool operator==(const Ellipse&) const = default;
};

struct Line {
  float fromX = 0, fromY = 0, toX = 0, toY = 0;
  std::string color;
  float alpha = 1;
  float width = 0;  // stroke width
  bool operator==(const Line&) const = default;
};

struct Polygon {
  std::vector<std::pair<float, float>> points;
  std::string color;
  float alpha = 1;
  bool operator==(const Polygon&) const = default;
};

}  // namespace procedural_shape

struct ProceduralShape : std::variant<procedural_shape::Rectangle, procedural_shape::Ellipse, procedural_shape::Line,
                                      procedural_shape::Polygon> {
  using Rectangle = procedural_shape::Rectangle;
  using Ellipse = procedural_shape::Ellipse;
  using Line = procedural_shape::Line;
  using Polygon = procedural_shape::Polygon;
  using variant::variant;

  float alpha() const {
    return std::visit([](const auto& s) { return s.alpha; }, static_cast<const variant&>(*this));
  }
  const std::string& color() const {
    return std::visit([](const auto& s) -> const std::string& { return s.color; }, static_cast<const variant&>(*this));
  }
};

// The node's shapes in its box (x, y, width, height: the node's bounds already moved by
// the frame's camera offsets). Reads the scene's seed and the node's id, type, template,
// palette, phase and "costume" parameter only.
std::vector<ProceduralShape> proceduralComponentShapes(const ProceduralScene& scene, const ProceduralNode& node,
                                                       float x, float y, float width, float height);

}  // namespace talvora::feature::session
