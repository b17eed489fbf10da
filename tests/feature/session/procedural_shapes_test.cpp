/*
 * Pins the exact shapes that proceduralComponentShapes returns for a node drawn into a given box,
 * and the random sequence behind the seeded ones. For the golden test each shape is turned into a
 * line of text and compared with the lines stored under that template's header in a data file. The
 * other tests read single shapes directly and compare floats for equality, so a change in the
 * order of arithmetic can fail them. All share one constant scene, and the node helper fixes the
 * id, because both feed the seed.
 */
#include "feature/session/scene/procedural_shapes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feature/session/scene/component_random.hpp"

namespace talvora::feature::session {
namespace {

using Shape = ProceduralShape;

// Nine significant digits, a sign, a point and an exponent such as e-45 come to 15 characters, so
// 32 bytes are ample.
std::string g(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// One line per shape; %.9g names every float exactly.
std::string describe(const Shape& shape) {
  // The wording, the spacing and the order of fields have to match the golden file character for
  // character. A change here means changing the file as well.
  std::ostringstream out;
  if (const auto* r = std::get_if<Shape::Rectangle>(&shape)) {
    out << "rect " << g(r->x) << ' ' << g(r->y) << ' ' << g(r->width) << ' ' << g(r->height) << ' ' << r->color << ' '
        << g(r->alpha) << " r=" << g(r->cornerRadius) << (r->outline ? " outline" : "");
  } else if (const auto* e = std::get_if<Shape::Ellipse>(&shape)) {
    out << "ellipse " << g(e->centerX) << ' ' << g(e->centerY) << ' ' << g(e->radiusX) << ' ' << g(e->radiusY) << ' '
        << e->color << ' ' << g(e->alpha);
  } else if (const auto* l = std::get_if<Shape::Line>(&shape)) {
    out << "line " << g(l->fromX) << ' ' << g(l->fromY) << ' ' << g(l->toX) << ' ' << g(l->toY) << ' ' << l->color
        << ' ' << g(l->alpha) << " w=" << g(l->width);
  } else {
    // std::get throws if the shape is not a polygon, so a kind of shape that has no branch here
    // fails the test instead of being printed as something else.
    const auto& p = std::get<Shape::Polygon>(shape);
    out << "polygon " << p.color << ' ' << g(p.alpha);
    for (const auto& [x, y] : p.points) out << " (" << g(x) << ',' << g(y) << ')';
  }
  return out.str();
}

// The fixed id is part of the random seed, so changing it alters the seeded shapes and breaks the
// golden comparison. The three default colours keep the palette fallbacks out of the way unless a
// test passes a shorter list.
ProceduralNode node(std::string type, std::string templateId,
                    std::vector<std::string> palette = {"#1A2B3C", "#d4e5f6", "#778899"}) {
  ProceduralNode n;
  n.id = "node-7";
  n.type = std::move(type);
  n.templateId = std::move(templateId);
  n.palette = std::move(palette);
  return n;
}

ProceduralScene sceneWithSeed(std::uint64_t seed) {
  ProceduralScene s;
  s.seed = seed;
  return s;
}

// The value is above 32 bits, with 2874 in its upper half, so both halves take part in seeding.
const ProceduralScene kScene = sceneWithSeed(12345678901234ULL);

// The golden lists were worked out from the shape tables with an independent
// single-precision model, not from this code.
TEST(ProceduralShapes, EveryTemplateMatchesItsGoldenList) {
  std::ifstream file(std::string(TALVORA_SESSION_TEST_DATA) + "/procedural_shapes.golden");
  ASSERT_TRUE(file) << "golden file missing";
  std::string line;
  std::vector<std::string> expected;
  std::string header;
  int sections = 0;
  // Compares the section gathered so far. It runs when the next header turns up, so the first call
  // finds no header and returns at once.
  auto check = [&] {
    if (header.empty()) return;
    ++sections;
    // Drops the "== " mark, leaving the type, the template and optional words. A word such as
    // phase=revealed sets the node's phase, and costume= sets that parameter.
    std::istringstream words(header.substr(3));
    std::string type, templateId, extra;
    words >> type >> templateId;
    ProceduralNode n = node(type, templateId);
    while (words >> extra) {
      if (extra.rfind("phase=", 0) == 0) n.phase = extra.substr(6);
      if (extra.rfind("costume=", 0) == 0) n.parameters["costume"] = extra.substr(8);
    }
    std::vector<std::string> actual;
    for (const Shape& s : proceduralComponentShapes(kScene, n, 0.1f, 0.2f, 0.5f, 0.4f)) actual.push_back(describe(s));
    EXPECT_EQ(actual, expected) << header;
  };
  while (std::getline(file, line)) {
    if (line.rfind("== ", 0) == 0) {
      check();
      header = line;
      expected.clear();
    } else if (!line.empty()) {
      expected.push_back(line);
    }
  }
  // No header follows the last section, so without this call it would go unchecked.
  check();
  // Guards against a cut or empty golden file, which would otherwise pass with few comparisons or
  // none.
  EXPECT_EQ(sections, 28);
}

// The stepped fractions are summed in single precision, not multiplied.
TEST(ProceduralShapes, SteppedFractionsAreSummedInSinglePrecision) {
  const auto house = proceduralComponentShapes(kScene, node("architecture", "architecture.room"), 0, 0, 1, 1);
  ASSERT_EQ(house.size(), 5U);
  // Steps of 0.3 starting from 0.12. The running sum gives 0.42000002 and then 0.72, found in the
  // three shapes after the first two.
  const float lefts[] = {0.12f, 0.42000002f, 0.72f};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<Shape::Rectangle>(house[2 + i]).x, lefts[i]) << i;
  const auto sheet = proceduralComponentShapes(kScene, node("prop", "prop.document"), 0, 0, 1, 1);
  ASSERT_EQ(sheet.size(), 5U);
  // Steps of 0.13 starting from 0.28, where rounding leaves the third and fourth a little below
  // 0.54 and 0.67.
  const float heights[] = {0.28f, 0.41f, 0.53999996f, 0.66999996f};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(std::get<Shape::Line>(sheet[1 + k]).fromY, heights[k]) << k;
  EXPECT_EQ(std::get<Shape::Line>(sheet[4]).toX, 0.58f);
}

TEST(ProceduralShapes, ShortPalettesFallBackForSecondaryAndTertiary) {
  const auto one = proceduralComponentShapes(kScene, node("vegetation", "vegetation.canopy", {"#111111"}), 0, 0, 1, 1);
  ASSERT_EQ(one.size(), 6U);
  EXPECT_EQ(one[0].color(), "#111111");
  // With a single colour, the shapes after the first use a fixed fallback and do not repeat the
  // first colour.
  for (std::size_t i = 1; i < one.size(); ++i) EXPECT_EQ(one[i].color(), "#D8C9A3") << i;
  const auto two =
      proceduralComponentShapes(kScene, node("vegetation", "vegetation.canopy", {"#111111", "#222222"}), 0, 0, 1, 1);
  // Once a second colour exists it serves all the later shapes, and the fixed fallback no longer
  // appears.
  for (std::size_t i = 1; i < two.size(); ++i) EXPECT_EQ(two[i].color(), "#222222") << i;
}

TEST(ProceduralShapes, ClueMarkerAndBeltFollowPhaseAndCostume) {
  auto clue = node("clue", "prop.symbol");
  auto shapes = proceduralComponentShapes(kScene, clue, 0, 0, 1, 1);
  ASSERT_EQ(shapes.size(), 4U);
  EXPECT_EQ(shapes.back().alpha(), 0.38f);
  clue.phase = "revealed";
  EXPECT_EQ(proceduralComponentShapes(kScene, clue, 0, 0, 1, 1).back().alpha(), 0.95f);
  auto prop = node("prop", "prop.symbol");
  prop.phase = "revealed";
  // The same template and phase on a prop give three shapes, not four, so the marker hangs on the
  // node's type.
  EXPECT_EQ(proceduralComponentShapes(kScene, prop, 0, 0, 1, 1).size(), 3U);

  auto character = node("character", "character.silhouette");
  const auto beltY = [&](const ProceduralNode& n) {
    // The belt is the last shape in the list. The box is 2 high, so the expected heights are the
    // fractions times 2.
    return std::get<Shape::Line>(proceduralComponentShapes(kScene, n, 0, 0, 1, 2).back()).fromY;
  };
  EXPECT_EQ(beltY(character), 0.48f * 2);
  character.parameters["costume"] = "traveller";
  // Another costume leaves the belt where it is with none set; of the values tried, only
  // story_default moves it to 0.55.
  EXPECT_EQ(beltY(character), 0.48f * 2);
  character.parameters["costume"] = "story_default";
  EXPECT_EQ(beltY(character), 0.55f * 2);
}

TEST(ProceduralShapes, SeededFromSceneSeedAndNodeIdOnly) {
  const auto rain = node("particle", "particle.rain");
  const auto first = proceduralComponentShapes(kScene, rain, 0, 0, 1, 1);
  // A second call gives the same list, so no random state is carried over between calls.
  EXPECT_EQ(proceduralComponentShapes(kScene, rain, 0, 0, 1, 1), first);
  auto otherId = rain;
  otherId.id = "node-8";
  EXPECT_NE(proceduralComponentShapes(kScene, otherId, 0, 0, 1, 1), first);
  EXPECT_NE(proceduralComponentShapes(sceneWithSeed(kScene.seed + 1), rain, 0, 0, 1, 1), first);
  auto moved = rain;
  moved.bounds = {0.5f, 0.5f, 0.1f, 0.1f};  // the box comes from the arguments, not the bounds
  EXPECT_EQ(proceduralComponentShapes(kScene, moved, 0, 0, 1, 1), first);
}

TEST(ComponentRandom, SeedingAndSequence) {
  // 31-multiplier hash over UTF-16 code units: a non-BMP character counts as two.
  EXPECT_EQ(ComponentRandom::idHash(""), 0U);
  EXPECT_EQ(ComponentRandom::idHash("ab"), 97U * 31 + 98);
  EXPECT_EQ(ComponentRandom::idHash("a👍"), (97U * 31 + 0xD83D) * 31 + 0xDC4D);
  EXPECT_EQ(ComponentRandom::idHash("node-7"), 0xC2003B2CU);  // wraps at 32 bits

  const std::uint32_t h = ComponentRandom::idHash("node-7");
  // The state is the two halves of the seed and the id hash XORed together. Here that gives h ^ h
  // = 0, which is replaced by 1, because an xorshift generator at zero would stay there.
  EXPECT_EQ(ComponentRandom(std::uint64_t{h}, "node-7").state(), 1U);
  // The upper half cancels the same bits in the lower one and the hash cancels itself, so this
  // also reaches 0 and becomes 1.
  EXPECT_EQ(ComponentRandom((std::uint64_t{0xF0F0F0F0} << 32) | (0xF0F0F0F0 ^ h), "node-7").state(), 1U);
  // The empty id hashes to 0, leaving 5 ^ 3 = 6.
  EXPECT_EQ(ComponentRandom((std::uint64_t{5} << 32) | 3, "").state(), 6U);

  ComponentRandom random(std::uint64_t{h}, "node-7");
  // next() first advances the state and then returns it divided by 2^32, here about 0.000063.
  EXPECT_EQ(random.next(), static_cast<float>(270369.0 / 4294967296.0));  // xorshift of 1 is 0x42021
  EXPECT_EQ(random.state(), 0x42021U);
}

TEST(ProceduralShapes, DegenerateBoxesKeepTheirShapeCounts) {
  const char* templates[] = {"environment.interior",
                             "environment.urban",
                             "environment.natural",
                             "environment.exterior",
                             "architecture.room",
                             "terrain.ground",
                             "furnishing.table",
                             "vegetation.canopy",
                             "skyline.layer",
                             "character.silhouette",
                             "prop.map_mark",
                             "prop.artifact",
                             "light.key",
                             "particle.rain",
                             "particle.snow",
                             "particle.dust",
                             "particle.fog",
                             "camera.stage"};
  for (const char* t : templates) {
    // The text before the dot is the node type, so "light.key" is tested as a "light" node.
    const std::string type = std::string(t).substr(0, std::string(t).find('.'));
    const auto full = proceduralComponentShapes(kScene, node(type, t), 0.1f, 0.1f, 0.5f, 0.5f);
    // Zero width, and on the next line zero height, must not drop shapes: the count equals that of
    // the full box.
    EXPECT_EQ(proceduralComponentShapes(kScene, node(type, t), 0.1f, 0.1f, 0, 0.5f).size(), full.size()) << t;
    EXPECT_EQ(proceduralComponentShapes(kScene, node(type, t), 0.1f, 0.1f, 0.5f, 0).size(), full.size()) << t;
  }
}

}  // namespace
}  // namespace talvora::feature::session
