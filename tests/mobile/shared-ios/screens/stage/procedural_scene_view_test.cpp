#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mobile/shared-ios/screens/stage/ios_procedural_scene.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_fixtures.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::ProceduralCue;
using feature::session::ProceduralScene;
using testing::proceduralNode;
using ui::testing::UiTest;

// One light (an ellipse inscribed in its box) focused from the start: outside the ellipse,
// along the box's edges, only the outline paints.
ProceduralScene lightScene(std::vector<std::string> palette, std::string camera = "static") {
  ProceduralScene s;
  s.sceneId = "s";
  s.camera = std::move(camera);
  s.nodes = {proceduralNode("lamp", "light", "light.glow", {0.2f, 0.2f, 0.6f, 0.6f}, std::move(palette))};
  s.cues = {ProceduralCue{"focus", "lamp", 0, "b1"}};
  return s;
}

ui::testing::UiTestOptions square(float density) {
  ui::testing::UiTestOptions o;
  o.width = ui::Dp(100);
  o.height = ui::Dp(100);
  o.density = density;
  return o;
}

// Within a step or two per channel: the canvas keeps premultiplied colour.
bool nearRgb(std::uint32_t argb, std::uint32_t rgb) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((argb >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff)) > 2) return false;
  return true;
}

// Rows of column x, between from and to, whose pixel is more than half opaque.
int opaqueRun(const ui::ImageBitmap& frame, int x, int from, int to) {
  int n = 0;
  for (int y = from; y < to; ++y) n += (frame.pixel(x, y) >> 24) > 128 ? 1 : 0;
  return n;
}

TEST(ProceduralSceneView, FocusOutlineColourAndAStrokeOfTwoPointsTimesTheDensity) {
  for (float density : {1.0f, 2.0f, 3.0f}) {
    SCOPED_TRACE(density);
    UiTest test(square(density));
    const auto scene = lightScene({"#112233", "#E0A040"});
    test.setContent([&] { IosProceduralScene(scene, 500, true, true, ui::Modifier().fillMaxSize()); });
    const ui::ImageBitmap frame = test.render();
    const float side = 100 * density;
    // A column 30 % across: left of the rounded corner, right of where the ellipse reaches
    // the top edge. The stroke is centred on the box's top edge at 20 %.
    const int x = static_cast<int>(side * 0.3f);
    const int edge = static_cast<int>(side * 0.2f);
    EXPECT_EQ(opaqueRun(frame, x, edge - 10, edge + 10), static_cast<int>(2 * density));
    // The second palette colour at alpha 0.9.
    const std::uint32_t px = frame.pixel(x, edge);
    EXPECT_TRUE(nearRgb(px, 0xE0A040u)) << std::hex << px;
    EXPECT_NEAR(static_cast<int>(px >> 24), 230, 2) << std::hex << px;
    // Inside the ellipse the light itself paints, faintly; outside the box nothing does.
    EXPECT_NE(frame.pixel(static_cast<int>(side / 2), static_cast<int>(side / 2)), 0u);
    EXPECT_EQ(frame.pixel(static_cast<int>(side * 0.1f), static_cast<int>(side * 0.1f)), 0u);
  }
  // A one-colour palette outlines in the fixed colour.
  UiTest test(square(1));
  const auto scene = lightScene({"#112233"});
  test.setContent([&] { IosProceduralScene(scene, 0, false, true, ui::Modifier().fillMaxSize()); });
  const std::uint32_t px = test.render().pixel(30, 20);
  EXPECT_TRUE(nearRgb(px, 0xD8C9A3u)) << std::hex << px;
}

TEST(ProceduralSceneView, CameraMovesOnlyWithMotionAllowed) {
  // A push-in camera at 4000 ms moves 0.3 % of the width: 3 px of 1000.
  ui::testing::UiTestOptions o;
  o.width = ui::Dp(1000);
  o.height = ui::Dp(100);
  o.density = 1;
  const auto scene = lightScene({"#112233", "#FFFFFF"}, "push_in");
  const auto leftEdge = [&](bool animate, bool reduceMotion) {
    UiTest test(o);
    test.setEnvironment({.density = {1, 1}, .reduceMotion = reduceMotion});
    test.setContent([&] { IosProceduralScene(scene, 4000, animate, true, ui::Modifier().fillMaxSize()); });
    const ui::ImageBitmap frame = test.render();
    for (int x = 150; x < 250; ++x)
      if ((frame.pixel(x, 50) >> 24) > 128) return x;
    return -1;
  };
  const int still = leftEdge(false, false);
  EXPECT_EQ(leftEdge(true, false), still + 3);
  EXPECT_EQ(leftEdge(true, true), still);
}

TEST(ProceduralSceneView, EnvironmentOnlyWhenAskedAndEmptyScenesPaintNothing) {
  ProceduralScene s;
  s.sceneId = "s";
  s.nodes = {proceduralNode("room", "environment", "environment.interior", {0, 0, 1, 1}, {"#335577"})};
  for (bool show : {true, false}) {
    UiTest test(square(1));
    test.setContent([&] { IosProceduralScene(s, 0, false, show, ui::Modifier().fillMaxSize()); });
    EXPECT_EQ(test.render().pixel(50, 50) != 0u, show);
  }
  UiTest test(square(1));
  test.setContent([&] { IosProceduralScene(ProceduralScene{}, 0, false, true, ui::Modifier().fillMaxSize()); });
  EXPECT_EQ(test.render().pixel(50, 50), 0u);
}

}  // namespace
}  // namespace talvora::shared::ios
