/*
 * Turns one node of a procedural scene into a list of flat shapes, ordered back to front. The
 * entry point at the end resolves the palette to three colours, packs the box and picks one
 * builder by the node's type; the builder appends to a shared list and places its shapes as
 * fractions of the box. Builders with varied shapes draw from a generator set up from the scene
 * seed and node id. The number and order of those draws are part of the result, as is the order of
 * the float operations.
 */
#include "feature/session/scene/procedural_shapes.hpp"

#include <algorithm>
#include <string_view>

#include "feature/session/scene/component_random.hpp"

// Every constant is a float and every product is taken in single precision, in the
// order written, so that shapes are equal to the last bit on every platform.

namespace talvora::feature::session {
namespace {

using Rectangle = ProceduralShape::Rectangle;
using Ellipse = ProceduralShape::Ellipse;
using Line = ProceduralShape::Line;
using Polygon = ProceduralShape::Polygon;
using Shapes = std::vector<ProceduralShape>;

constexpr std::string_view kDefaultSecondary = "#D8C9A3";

struct Box {
  float x, y, w, h;
  // The shorter side. Details sized by it get equal radii in both directions and do not stretch
  // with a long box.
  float m() const { return std::min(w, h); }
};

struct Colours {
  std::string p, s, t;
};

// Missing colours fall back in a chain. With one palette entry, p is that entry while s and t are
// the default; with two, t repeats s. An empty palette makes all three the default.
Colours colours(const std::vector<std::string>& palette) {
  Colours c;
  c.s = palette.size() >= 2 ? palette[1] : std::string(kDefaultSecondary);
  // Needs c.s to be set already, so the secondary colour is resolved first.
  c.p = palette.empty() ? c.s : palette[0];
  c.t = palette.size() >= 3 ? palette[2] : c.s;
  return c;
}

Rectangle rect(float x, float y, float w, float h, const std::string& color, float alpha, float radius = 0.0f) {
  return Rectangle{x, y, w, h, color, alpha, radius, false};
}

// Lays a full backdrop and a faint tint over its upper 46 percent, then adds what the template
// calls for. Only the urban and natural templates consume random numbers.
void addEnvironment(Shapes& out, const ProceduralNode& node, ComponentRandom& random, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  out.push_back(rect(x, y, w, h, c.p, 1.0f));
  out.push_back(rect(x, y, w, 0.46f * h, c.s, 0.09f));
  if (node.templateId == "environment.interior") {
    out.push_back(Polygon{
        {{x, y + h}, {x + w, y + h}, {x + 0.68f * w, y + 0.58f * h}, {x + 0.32f * w, y + 0.58f * h}}, c.t, 0.22f});
    // The stroke width is a stage fraction and does not scale with the box.
    out.push_back(Line{x, y + 0.58f * h, x + w, y + 0.58f * h, c.s, 0.35f, 0.004f});
  } else if (node.templateId == "environment.urban") {
    for (int i = 0; i < 7; ++i) {
      const float r = random.next();
      // Columns stand on the line at 0.58 of the height. A draw of 0.5 gives a height of 0.375h,
      // so the top lies at 0.205h.
      const float height = h * (r * 0.35f + 0.2f);
      out.push_back(
          rect(x + (w / 7.0f) * static_cast<float>(i), y + 0.58f * h - height, (w / 7.0f) * 0.82f, height, c.t, 0.38f));
    }
  } else if (node.templateId == "environment.natural") {
    for (int i = 0; i < 5; ++i) {
      // Centres fall at 0.1, 0.3, 0.5, 0.7 and 0.9 of the width. Each triangle is 0.32w wide, so
      // neighbours overlap and the outer two reach 0.06w beyond the box.
      const float cx = x + (w * (static_cast<float>(i) + 0.5f)) / 5.0f;
      const float d = 0.16f * w;
      const float r = random.next();
      out.push_back(
          Polygon{{{cx - d, y + 0.62f * h}, {cx, y + h * (r * 0.18f + 0.22f)}, {d + cx, y + 0.62f * h}}, c.t, 0.32f});
    }
  } else {
    // Any other environment template ends here, environment.exterior among them.
    out.push_back(Ellipse{x + 0.78f * w, y + 0.22f * h, 0.08f * b.m(), 0.08f * b.m(), c.s, 0.55f});
  }
}

void addArchitecture(Shapes& out, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  out.push_back(rect(x, y + 0.18f * h, w, 0.82f * h, c.p, 1.0f));
  // The triangle overhangs the box by 4 percent of its width on each side, so shapes may leave the
  // node's bounds.
  out.push_back(Polygon{{{x - 0.04f * w, y + 0.2f * h}, {x + 0.5f * w, y}, {x + 1.04f * w, y + 0.2f * h}}, c.s, 0.82f});
  // f steps through 0.12, 0.42 and 0.72, leaving 0.12 free at both ends. Keep the repeated
  // addition: computing 0.12 + 0.3 * i may round differently and change the last bit.
  float f = 0.12f;
  for (int i = 0; i < 3; ++i, f += 0.3f) {
    out.push_back(rect(x + w * f, y + 0.36f * h, 0.16f * w, 0.2f * h, c.t, 0.72f));
  }
}

void addTerrain(Shapes& out, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  out.push_back(rect(x, y + 0.55f * h, w, 0.45f * h, c.p, 1.0f));
  // The ridge peaks at 0.32h and 0.4h, above the ground's top edge at 0.55h; being half
  // transparent, it only tints the ground where they overlap.
  out.push_back(Polygon{{{x, y + 0.7f * h},
                         {x + 0.28f * w, y + 0.32f * h},
                         {x + 0.55f * w, y + 0.66f * h},
                         {x + 0.78f * w, y + 0.4f * h},
                         {x + w, y + 0.7f * h}},
                        c.s,
                        0.5f});
}

void addFurnishing(Shapes& out, const ProceduralNode& node, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  const bool seating = node.templateId == "furnishing.seating";
  // t is where the slab starts and k how thick it is, so the legs begin at t + k: 0.73h for
  // seating, 0.48h for a table. Both legs lean outwards to the bottom edge.
  const float t = seating ? 0.38f : 0.28f;
  const float k = seating ? 0.35f : 0.2f;
  out.push_back(rect(x, y + t * h, w, k * h, c.p, 1.0f, 0.08f * w));
  out.push_back(Line{x + 0.14f * w, y + h * (t + k), x + 0.08f * w, y + h, c.s, 1.0f, 0.004f});
  out.push_back(Line{x + 0.86f * w, y + h * (t + k), x + 0.92f * w, y + h, c.s, 1.0f, 0.004f});
}

void addVegetation(Shapes& out, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  out.push_back(rect(x + 0.45f * w, y + 0.48f * h, 0.1f * w, 0.52f * h, c.p, 1.0f));
  struct Leaf {
    float cx, cy;
    // Points into c, which outlives the array, so the colour is copied only into the finished
    // shape.
    const std::string* color;
  };
  const Leaf leaves[] = {
      {0.24f, 0.24f, &c.s}, {0.37f, 0.32f, &c.t}, {0.5f, 0.24f, &c.s}, {0.63f, 0.32f, &c.t}, {0.76f, 0.24f, &c.s}};
  // Drawn after the trunk: the lower leaves reach down to 0.52h and cover its top at 0.48h.
  for (const Leaf& leaf : leaves) {
    out.push_back(Ellipse{x + leaf.cx * w, y + leaf.cy * h, 0.22f * w, 0.2f * h, *leaf.color, 0.86f});
  }
}

void addSkyline(Shapes& out, ComponentRandom& random, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  for (int i = 0; i < 8; ++i) {
    const float column = 0.125f * w;
    const float r = random.next();
    // A draw of 0.5 gives 0.605h, measured up from the bottom edge of the box.
    const float height = h * (r * 0.65f + 0.28f);
    out.push_back(rect(x + column * static_cast<float>(i), (y + h) - height, column * 0.82f, height,
                       i % 2 == 0 ? c.p : c.s, 0.75f));
  }
}

void addCharacter(Shapes& out, const ProceduralNode& node, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  // Added first so that the figure stands on top of it.
  out.push_back(Ellipse{x + 0.5f * w, y + 0.98f * h, 0.34f * w, 0.035f * h, "#000000", 0.28f});
  out.push_back(Polygon{{{x + 0.24f * w, y + 0.94f * h},
                         {x + 0.34f * w, y + 0.29f * h},
                         {x + 0.66f * w, y + 0.29f * h},
                         {x + 0.76f * w, y + 0.94f * h}},
                        c.p,
                        1.0f});
  out.push_back(Line{x + 0.43f * w, y + 0.86f * h, x + 0.38f * w, y + h, c.t, 1.0f, 0.055f * w});
  out.push_back(Line{x + 0.57f * w, y + 0.86f * h, x + 0.62f * w, y + h, c.t, 1.0f, 0.055f * w});
  out.push_back(Ellipse{x + 0.5f * w, y + 0.18f * h, 0.16f * b.m(), 0.16f * b.m(), c.s, 1.0f});
  out.push_back(Polygon{{{x + 0.32f * w, y + 0.17f * h},
                         {x + 0.39f * w, y + 0.04f * h},
                         {x + 0.63f * w, y + 0.05f * h},
                         {x + 0.69f * w, y + 0.19f * h}},
                        c.t,
                        0.95f});
  const auto costume = node.parameters.find("costume");
  // The find matters because the node is const and may have no such parameter; a missing one gets
  // 0.48, like any other value.
  const float belt = costume != node.parameters.end() && costume->second == "story_default" ? 0.55f : 0.48f;
  out.push_back(Line{x + 0.28f * w, y + belt * h, x + 0.72f * w, y + belt * h, c.s, 0.82f, 0.025f * w});
}

void addProp(Shapes& out, const ProceduralNode& node, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  const std::string& id = node.templateId;
  if (id == "prop.document" || id == "prop.map_mark") {
    out.push_back(
        Polygon{{{x, y + 0.08f * h}, {x + 0.86f * w, y}, {x + w, y + 0.9f * h}, {x + 0.1f * w, y + h}}, c.p, 0.98f});
    // Lines fall at 0.28, 0.41, 0.54 and 0.67 of the height, and the fourth stops short at 0.58w.
    // Here too f is summed step by step to keep the exact bits.
    float f = 0.28f;
    for (int k = 0; k < 4; ++k, f += 0.13f) {
      const float lineY = y + h * f;
      out.push_back(Line{x + 0.18f * w, lineY, x + (k < 3 ? 0.78f : 0.58f) * w, lineY, c.s, 0.62f, 0.002f});
    }
  } else if (id == "prop.artifact") {
    out.push_back(Ellipse{x + 0.5f * w, y + 0.55f * h, 0.42f * w, 0.38f * h, c.p, 1.0f});
    out.push_back(Polygon{{{x + 0.5f * w, y + 0.12f * h},
                           {x + 0.76f * w, y + 0.55f * h},
                           {x + 0.5f * w, y + 0.88f * h},
                           {x + 0.24f * w, y + 0.55f * h}},
                          c.s,
                          0.72f});
  } else if (id == "prop.symbol") {
    out.push_back(Ellipse{x + 0.5f * w, y + 0.5f * h, 0.46f * w, 0.46f * h, c.p, 0.9f});
    out.push_back(Line{x + 0.2f * w, y + 0.5f * h, x + 0.8f * w, y + 0.5f * h, c.s, 1.0f, 0.006f});
    out.push_back(Line{x + 0.5f * w, y + 0.2f * h, x + 0.5f * w, y + 0.8f * h, c.s, 1.0f, 0.006f});
  } else {
    // The fallback for the remaining templates, such as prop.object: a panel with a paler one
    // inset by 12 percent on each side.
    out.push_back(rect(x, y, w, h, c.p, 0.96f, 0.08f * b.m()));
    out.push_back(rect(x + 0.12f * w, y + 0.12f * h, 0.76f * w, 0.76f * h, c.s, 0.18f, 0.05f * b.m()));
  }
  if (node.type == "clue") {
    // Added last so the mark lies over the prop. An empty phase compares unequal to the text and
    // gets the faint mark.
    const float alpha = node.phase == "revealed" ? 0.95f : 0.38f;
    out.push_back(Ellipse{x + 0.78f * w, y + 0.2f * h, 0.09f * b.m(), 0.09f * b.m(), c.t, alpha});
  }
}

void addParticles(Shapes& out, const ProceduralNode& node, ComponentRandom& random, const Colours& c, Box b) {
  const auto [x, y, w, h] = b;
  const std::string& id = node.templateId;
  const int count = id == "particle.fog" ? 8 : 18;
  for (int i = 0; i < count; ++i) {
    // Each draw has its own statement, which fixes the sequence. Rain and fog take two numbers per
    // particle, snow and dust four; an extra draw would shift every later particle.
    const float r1 = random.next();
    const float r2 = random.next();
    const float px = x + w * r1;
    const float py = y + h * r2;
    if (id == "particle.rain") {
      out.push_back(Line{px, py, px - 0.018f * w, py + 0.08f * h, c.p, 0.48f, 0.002f});
    } else if (id == "particle.snow") {
      const float r3 = random.next();
      const float r4 = random.next();
      // Radii are stage fractions independent of the box: a draw of 0.5 gives 0.0045.
      out.push_back(Ellipse{px, py, r3 * 0.003f + 0.003f, r4 * 0.003f + 0.003f, c.p, 0.66f});
    } else if (id == "particle.fog") {
      out.push_back(Ellipse{px, py, 0.16f * w, 0.06f * h, c.p, 0.08f});
    } else {
      const float r3 = random.next();
      const float r4 = random.next();
      out.push_back(Ellipse{px, py, r3 * 0.002f + 0.002f, r4 * 0.002f + 0.002f, c.p, 0.4f});
    }
  }
}

}  // namespace

std::vector<ProceduralShape> proceduralComponentShapes(const ProceduralScene& scene, const ProceduralNode& node,
                                                       float x, float y, float width, float height) {
  // A new generator for each call, so one node's draws do not use up numbers meant for another.
  ComponentRandom random(scene.seed, node.id);
  const Colours c = colours(node.palette);
  const Box b{x, y, width, height};
  Shapes out;
  const std::string& type = node.type;
  if (type == "environment") {
    addEnvironment(out, node, random, c, b);
  } else if (type == "architecture") {
    addArchitecture(out, c, b);
  } else if (type == "terrain") {
    addTerrain(out, c, b);
  } else if (type == "furnishing") {
    addFurnishing(out, node, c, b);
  } else if (type == "vegetation") {
    addVegetation(out, c, b);
  } else if (type == "skyline") {
    addSkyline(out, random, c, b);
  } else if (type == "character") {
    addCharacter(out, node, c, b);
  } else if (type == "prop" || type == "clue") {
    // Clues share the prop templates, and addProp adds their mark.
    addProp(out, node, c, b);
  } else if (type == "light") {
    out.push_back(Ellipse{x + 0.5f * width, y + 0.5f * height, 0.5f * width, 0.5f * height, c.p, 0.24f});
  } else if (type == "particle") {
    addParticles(out, node, random, c, b);
  }
  // A type without a branch, such as "camera", gives an empty list.
  return out;
}

}  // namespace talvora::feature::session
