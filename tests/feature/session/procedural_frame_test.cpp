/*
 * Checks what a procedural scene shows at a given moment: which nodes are visible and in what
 * order, their phase, the focused node and the camera offset. Small builders make scenes from
 * nodes and timed cues, and each test asks proceduralFrame for a frame at chosen times. The time
 * is passed in, so no clock or loop is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "feature/session/scene/procedural_scene.hpp"

namespace talvora::feature::session {
namespace {

ProceduralNode node(std::string id, std::int32_t z = 0, std::string type = "prop") {
  ProceduralNode n;
  n.id = std::move(id);
  n.type = std::move(type);
  n.templateId = "prop.object";
  n.palette = {"#000000"};
  n.z = z;
  return n;
}

ProceduralScene scene(std::vector<ProceduralNode> nodes, std::vector<ProceduralCue> cues,
                      std::string camera = "static") {
  ProceduralScene s;
  s.sceneId = "s";
  s.camera = std::move(camera);
  s.nodes = std::move(nodes);
  s.cues = std::move(cues);
  return s;
}

ProceduralCue cue(std::string kind, std::string nodeId, std::int32_t atMs) {
  return {std::move(kind), std::move(nodeId), atMs, "b1"};
}

// Gives the ids in the order the frame holds them, with camera motion switched off.
std::vector<std::string> visible(const ProceduralScene& s, std::int64_t t) {
  std::vector<std::string> ids;
  for (const auto& n : proceduralFrame(s, t, false).nodes) ids.push_back(n.id);
  return ids;
}

using Ids = std::vector<std::string>;

TEST(ProceduralFrame, EnterAndExitTogglesByListPosition) {
  // A node with an enter cue stays hidden until that cue, and the cue's own millisecond counts: b
  // is missing at 999 and present at 1000.
  const auto entering = scene({node("a"), node("b")}, {cue("enter", "b", 1000)});
  EXPECT_EQ(visible(entering, 999), (Ids{"a"}));
  EXPECT_EQ(visible(entering, 1000), (Ids{"a", "b"}));

  const auto leaving = scene({node("a")}, {cue("enter", "a", 0), cue("exit", "a", 500)});
  EXPECT_EQ(visible(leaving, 499), (Ids{"a"}));
  EXPECT_EQ(visible(leaving, 500), Ids{});
  EXPECT_EQ(visible(scene({node("a")}, {cue("exit", "a", 300)}), 300), Ids{});

  const auto reentering = scene({node("a")}, {cue("enter", "a", 0), cue("exit", "a", 500), cue("enter", "a", 800)});
  EXPECT_EQ(visible(reentering, 600), Ids{});
  EXPECT_EQ(visible(reentering, 800), (Ids{"a"}));
  // The exit at 500 stands last in the list, so at 900 it wins over the enter at 800. List order
  // decides, not time.
  const auto earlierInList = scene({node("a")}, {cue("enter", "a", 0), cue("enter", "a", 800), cue("exit", "a", 500)});
  EXPECT_EQ(visible(earlierInList, 900), Ids{});
}

TEST(ProceduralFrame, ElapsedTimeIsClamped) {
  // A time of -5 counts as 0, so the cue at 0 has fired, and 5000000 is cut to 3600000, which
  // still reaches the last cue.
  const auto s = scene({node("a"), node("b")}, {cue("enter", "a", 0), cue("enter", "b", 3600000)});
  EXPECT_EQ(visible(s, -5), (Ids{"a"}));
  EXPECT_EQ(visible(s, 5000000), (Ids{"a", "b"}));
}

TEST(ProceduralFrame, RevealFocusAndOrder) {
  auto clue = node("c", 2, "clue");
  clue.phase = "ambient";
  // Nodes are drawn by rising z, and a and b share a z, so they keep their list order. At 100 the
  // exit of z at 150 has not come yet, so all four are visible.
  const auto s = scene({node("z", -3), node("a", 0), node("b", 0), clue},
                       {cue("reveal", "b", 100), cue("reveal", "c", 100), cue("focus", "a", 50), cue("focus", "z", 200),
                        cue("exit", "z", 150), cue("gesture", "a", 0)});
  auto frame = proceduralFrame(s, 100, false);
  ASSERT_EQ(frame.nodes.size(), 4U);
  EXPECT_EQ(frame.nodes[0].id, "z");
  // Neither the focus nor the gesture cue gives node a a phase.
  EXPECT_EQ(frame.nodes[1].phase, std::nullopt);
  EXPECT_EQ(frame.nodes[2].phase, "revealed");  // not a clue, revealed all the same
  EXPECT_EQ(frame.nodes[3].phase, "revealed");
  EXPECT_EQ(frame.focusedNodeId, "a");
  frame = proceduralFrame(s, 200, false);
  EXPECT_EQ(frame.focusedNodeId, "z");  // focus may fall on a hidden node
  EXPECT_EQ(frame.nodes.front().id, "a");
  // At 0 only the gesture has fired, and it does not set the focus.
  EXPECT_EQ(proceduralFrame(s, 0, false).focusedNodeId, std::nullopt);
}

TEST(ProceduralFrame, CameraMotion) {
  // The largest offset on one axis; the shake scales it by 0.45 and 0.3.
  const float a = 0.006f;
  struct Case {
    std::string camera;
    std::int64_t t;
    float x;
    float y;
  };
  const double pi = std::numbers::pi;
  // The push_in offset rises over 8000 ms and starts again: 4000 gives half of 0.006, 8000 gives
  // 0, and 10000 is 2000 into the next round, a quarter. The shake at 9000000 is expected at the
  // clamped time of 3600000.
  const Case cases[] = {
      {"static", 1234, 0, 0},
      {"push_in", 4000, 0.003f, 0},
      {"push_in", 8000, 0, 0},
      {"push_in", 10000, 0.25f * a, 0},
      {"drift", 2000, static_cast<float>(std::sin(0.25 * (2000 / 1000.0 * pi)) * a), 0},
      {"drift", 777, static_cast<float>(std::sin(0.25 * (777 / 1000.0 * pi)) * a), 0},
      {"shake", 333, static_cast<float>(std::sin(4 * (333 / 1000.0 * pi)) * a * static_cast<double>(0.45f)),
       static_cast<float>(std::sin(5 * (333 / 1000.0 * pi)) * a * static_cast<double>(0.3f))},
      {"shake", 9000000, static_cast<float>(std::sin(4 * (3600000 / 1000.0 * pi)) * a * static_cast<double>(0.45f)),
       static_cast<float>(std::sin(5 * (3600000 / 1000.0 * pi)) * a * static_cast<double>(0.3f))},
  };
  for (const Case& c : cases) {
    const auto frame = proceduralFrame(scene({}, {}, c.camera), c.t, true);
    // The comparison is exact, so the expected values are worked out in double and narrowed to
    // float once at the end; another order of steps could differ in the last bit.
    EXPECT_EQ(frame.cameraOffsetX, c.x) << c.camera << " " << c.t;
    EXPECT_EQ(frame.cameraOffsetY, c.y) << c.camera << " " << c.t;
    const auto still = proceduralFrame(scene({}, {}, c.camera), c.t, false);
    EXPECT_EQ(still.cameraOffsetX, 0.0f);
    EXPECT_EQ(still.cameraOffsetY, 0.0f);
  }
  // Keeps the motion cases from passing on zeros alone: the drift at 777 ms is about 0.0034.
  EXPECT_NE(proceduralFrame(scene({}, {}, "drift"), 777, true).cameraOffsetX, 0.0f);
}

}  // namespace
}  // namespace talvora::feature::session
