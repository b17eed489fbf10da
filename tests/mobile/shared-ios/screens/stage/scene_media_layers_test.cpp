#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mobile/shared-ios/screens/stage/ios_scene_media_layers.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_pictures.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::SceneLayer;
using ui::testing::UiTest;

constexpr std::uint32_t kRed = 0xffdc281eu;   // the left half of the split picture
constexpr std::uint32_t kBlue = 0xff143cc8u;  // its right half
constexpr std::uint32_t kGreen = 0xff20a040u;
const std::string kSplit = "https://cdn.example/split.png";
const std::string kA = "https://cdn.example/a.png";
const std::string kB = "https://cdn.example/b.png";

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
  for (int shift : {24, 16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
      return false;
  return true;
}

SceneLayer at(std::string url, float px, float py, float w, float h) {
  SceneLayer l;
  l.imageUrl = std::move(url);
  l.positionX = px;
  l.positionY = py;
  l.widthRatio = w;
  l.heightRatio = h;
  return l;
}

// A 100 x 50 dp picture at density 1, so dp are pixels.
class SceneMediaLayersTest : public ::testing::Test {
 protected:
  SceneMediaLayersTest() : test(options(ui::LayoutDirection::Ltr)) {
    // 32 x 16: red on the left half, blue on the right.
    pictures.add(kSplit, testing::picture(32, 16, [](int x, int) { return x < 16 ? 0xdc281eu : 0x143cc8u; }));
    pictures.add(kA, testing::picture(4, 4, [](int, int) { return 0x20a040u; }));
    pictures.add(kB, testing::picture(4, 4, [](int, int) { return 0xdc281eu; }));
  }

  static ui::testing::UiTestOptions options(ui::LayoutDirection direction) {
    ui::testing::UiTestOptions o;
    o.width = ui::Dp(100);
    o.height = ui::Dp(50);
    o.density = 1;
    o.layoutDirection = direction;
    return o;
  }

  ui::ImageBitmap show(UiTest& t, std::vector<SceneLayer> layers, std::int64_t ms = 0, bool animate = false) {
    t.setContent([=, this] {
      ui::CompositionLocalProvider({platform::image::LocalImageLoader.provides(pictures.loader)}, [&] {
        IosSceneMediaLayers(layers, ms, animate, "Story", ui::Modifier().fillMaxSize());
      });
    });
    t.advanceTimeBy(300);
    return t.render();
  }
  ui::ImageBitmap show(std::vector<SceneLayer> layers) { return show(test, std::move(layers)); }

  testing::StagePictures pictures;
  UiTest test;
};

TEST_F(SceneMediaLayersTest, CropAlignsByThePositionsBiasInBothDirections) {
  for (auto direction : {ui::LayoutDirection::Ltr, ui::LayoutDirection::Rtl}) {
    SCOPED_TRACE(direction == ui::LayoutDirection::Rtl ? "rtl" : "ltr");
    UiTest t(options(direction));
    // Box 50 x 50 whose left half lies outside the picture; the picture covers it 100 x 50,
    // aligned to the box's left edge: only red shows.
    auto frame = show(t, {at(kSplit, 0, 0.5f, 0.5f, 1)});
    EXPECT_EQ(frame.pixel(2, 25), kRed);
    EXPECT_EQ(frame.pixel(22, 25), kRed);
    EXPECT_EQ(frame.pixel(30, 25), 0u);  // outside the box
    // At the right edge: aligned right, only blue shows, at the picture's right.
    frame = show(t, {at(kSplit, 1, 0.5f, 0.5f, 1)});
    EXPECT_EQ(frame.pixel(97, 25), kBlue);
    EXPECT_EQ(frame.pixel(78, 25), kBlue);
    EXPECT_EQ(frame.pixel(70, 25), 0u);
    // Centred: both halves, cropped on either side.
    frame = show(t, {at(kSplit, 0.5f, 0.5f, 0.5f, 1)});
    EXPECT_EQ(frame.pixel(30, 25), kRed);
    EXPECT_EQ(frame.pixel(70, 25), kBlue);
    EXPECT_EQ(frame.pixel(20, 25), 0u);
    EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
  }
}

TEST_F(SceneMediaLayersTest, ContainFitsTheWholePictureInsideTheBox) {
  auto l = at(kSplit, 0.5f, 0.5f, 0.5f, 1);
  l.fit = "contain";
  // 32 x 16 in 50 x 50: 50 x 25, centred vertically (the bias of position 0.5).
  auto frame = show({l});
  EXPECT_EQ(frame.pixel(27, 25), kRed);
  EXPECT_EQ(frame.pixel(73, 25), kBlue);
  EXPECT_EQ(frame.pixel(40, 5), 0u);
  EXPECT_EQ(frame.pixel(40, 45), 0u);
  // Any other word crops: the box is covered to its top.
  l.fit = "Contain";
  frame = show({l});
  EXPECT_EQ(frame.pixel(40, 5), kRed);
}

TEST_F(SceneMediaLayersTest, OpacityScaleAndOrder) {
  auto half = at(kA, 0.5f, 0.5f, 1, 1);
  half.opacity = 0.5f;
  auto frame = show({half});
  EXPECT_TRUE(near(frame.pixel(50, 25), 0x8020a040u)) << std::hex << frame.pixel(50, 25);
  half.opacity = -0.2f;
  EXPECT_EQ(show({half}).pixel(50, 25), 0u);

  // Scale 0.5 about the centre of a 50 x 50 box: drawn from 37.5 to 62.5.
  auto small = at(kA, 0.5f, 0.5f, 0.5f, 1);
  small.scale = 0.5f;
  frame = show({small});
  EXPECT_EQ(frame.pixel(50, 25), kGreen);
  EXPECT_EQ(frame.pixel(33, 25), 0u);
  EXPECT_EQ(frame.pixel(50, 8), 0u);

  // Equal z: drawn by address, b over a, whatever the scene's order; a higher z wins.
  auto a = at(kA, 0.5f, 0.5f, 1, 1), b = at(kB, 0.5f, 0.5f, 1, 1);
  EXPECT_EQ(show({b, a}).pixel(50, 25), kRed);
  EXPECT_EQ(show({a, b}).pixel(50, 25), kRed);
  a.zIndex = 1;
  EXPECT_EQ(show({b, a}).pixel(50, 25), kGreen);
}

TEST_F(SceneMediaLayersTest, BlurStaysInsideTheBox) {
  auto sharp = at(kSplit, 0.5f, 0.5f, 0.5f, 1);
  auto frame = show({sharp});
  EXPECT_EQ(frame.pixel(44, 25), kRed);
  EXPECT_EQ(frame.pixel(56, 25), kBlue);

  auto blurred = sharp;
  blurred.blur = 6;
  frame = show({blurred});
  // The halves run into each other across their border...
  const std::uint32_t mid = frame.pixel(50, 25);
  EXPECT_FALSE(near(mid, kRed, 20)) << std::hex << mid;
  EXPECT_FALSE(near(mid, kBlue, 20)) << std::hex << mid;
  // ...but nothing leaves the box.
  for (int x : {20, 24, 76, 80}) EXPECT_EQ(frame.pixel(x, 25), 0u) << x;
  EXPECT_NE(frame.pixel(30, 25), 0u);

  // A huge radius is capped: the box is one even wash, still only inside it.
  blurred.blur = 1e9f;
  frame = show({blurred});
  EXPECT_NE(frame.pixel(40, 25), 0u);
  EXPECT_EQ(frame.pixel(20, 25), 0u);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(SceneMediaLayersTest, MotionMovesTheLayerOnlyWhileAllowed) {
  auto panning = at(kA, 0.5f, 0.5f, 0.2f, 1);  // 20 wide, from 40 to 60
  panning.motionMode = "pan_right";
  panning.motionAmount = 1;
  // sin(0.25 * 2π) = 1 at 2π seconds: 4 % of the width to the right.
  const std::int64_t ms = 6283;
  auto still = show(test, {panning}, ms, false);
  EXPECT_EQ(still.pixel(41, 25), kGreen);
  EXPECT_EQ(still.pixel(61, 25), 0u);
  auto moved = show(test, {panning}, ms, true);
  EXPECT_EQ(moved.pixel(41, 25), 0u);
  EXPECT_EQ(moved.pixel(61, 25), kGreen);
}

// A layer pushed in, drifting with a scale past the picture or placed over its corner stays
// inside the picture at every point of its motion: nothing lands on what frames it.
TEST_F(SceneMediaLayersTest, LayersStayInsideThePictureThroughoutTheirMotion) {
  auto drifting = at(kA, 0.5f, 0.5f, 1, 1);
  drifting.scale = 1.5f;
  drifting.motionMode = "drift";
  drifting.motionAmount = 1;
  auto pushed = at(kB, 0.5f, 0.5f, 1, 1);
  pushed.motionMode = "push_in";
  pushed.motionAmount = 1;
  auto corner = at(kA, 1, 1, 0.6f, 0.6f);
  corner.motionMode = "pan_right";
  corner.motionAmount = 1;
  for (const SceneLayer& layer : {drifting, pushed, corner}) {
    SCOPED_TRACE(layer.motionMode);
    for (std::int64_t ms = 0; ms <= 14000; ms += 1750) {
      SCOPED_TRACE(ms);
      UiTest t(options(ui::LayoutDirection::Ltr));
      t.setContent([&] {
        ui::CompositionLocalProvider({platform::image::LocalImageLoader.provides(pictures.loader)}, [&] {
          // The picture 80 x 30 at (10, 10); the frame around it stays empty.
          IosSceneMediaLayers({layer}, ms, true, "Story", ui::Modifier().padding(ui::Dp(10)).fillMaxSize());
        });
      });
      t.advanceTimeBy(300);
      const ui::ImageBitmap frame = t.render();
      int outside = 0, inside = 0;
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
          const bool in = x >= 10 && x < 90 && y >= 10 && y < 40;
          if (frame.pixel(x, y) != 0u) ++(in ? inside : outside);
        }
      EXPECT_EQ(outside, 0);
      EXPECT_GT(inside, 0);
    }
  }
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

// A zoomed layer has its picture decoded for the size it is drawn at, its box times its
// largest zoom, not for its box: the stage's pixels show the picture's own fine stripes.
TEST_F(SceneMediaLayersTest, AZoomedLayerIsDecodedForTheSizeItIsDrawnAt) {
  const std::string stripes = "https://cdn.example/stripes.png";
  // 300 x 150, black and white stripes 2 pixels wide: at 150 x 75 each is one pixel.
  pictures.add(stripes, testing::picture(300, 150, [](int x, int) { return x / 2 % 2 ? 0xffffffu : 0x000000u; }));
  auto zoomed = at(stripes, 0.5f, 0.5f, 1, 1);
  zoomed.scale = 1.5f;
  const ui::ImageBitmap frame = show({zoomed});
  int sharp = 0;
  for (int x = 40; x < 60; ++x) {
    const int step =
        std::abs(static_cast<int>(frame.pixel(x, 25) & 0xff) - static_cast<int>(frame.pixel(x + 1, 25) & 0xff));
    if (step > 160) ++sharp;
  }
  EXPECT_GE(sharp, 18) << "the zoomed stripes are blurred: decoded for the box, then scaled up";
  EXPECT_TRUE(pictures.loader->memoryCached(stripes, {150, 75, true}).has_value());

  // A push-in of amount 1 deepens 2.5 % more: its picture is decoded for that depth at once,
  // and not again as it deepens.
  auto pushed = zoomed;
  pushed.motionMode = "push_in";
  pushed.motionAmount = 1;
  EXPECT_FLOAT_EQ(sceneLayerLargestScale(pushed), 1.5f * 1.025f);
  show(test, {pushed}, 0, true);
  const auto decoded = pictures.loader->memoryCached(stripes, {154, 77, true});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width(), 154);
  show(test, {pushed}, 11000, true);
  EXPECT_FALSE(pictures.loader->memoryCached(stripes, {155, 78, true}).has_value());

  // A layer drawn smaller than its box costs less: decoded for the smaller size.
  auto small = at(stripes, 0.5f, 0.5f, 1, 1);
  small.scale = 0.5f;
  show({small});
  EXPECT_TRUE(pictures.loader->memoryCached(stripes, {50, 25, true}).has_value());
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(SceneMediaLayersTest, OnePictureForAssistiveTechnology) {
  show({at(kA, 0.5f, 0.5f, 1, 1), at(kB, 0.2f, 0.2f, 0.3f, 0.3f)});
  test.onNodeWithContentDescription("Story").assertExists();
  EXPECT_EQ(test.allNodes([](const ui::SemanticsNode& n) { return !n.config.contentDescription.empty(); }).size(), 1u);
}

TEST(CueButton, GlyphStaysWhiteAndADisabledButtonIgnoresPresses) {
  for (bool enabled : {true, false}) {
    UiTest t;
    int presses = 0;
    t.setContent([&] {
      ui::Box(ui::Modifier().fillMaxSize().background(ui::Color(0xFF000000u)),
              [&] { IosCueButton("▶", "Play", enabled, [&] { ++presses; }); });
    });
    auto button = t.onNodeWithContentDescription("Play");
    button.assertExists();
    EXPECT_EQ(button.isEnabled(), enabled);
    button.performClick();
    EXPECT_EQ(presses, enabled ? 1 : 0);
    // The glyph's brightest pixel is white either way.
    const ui::Rect r = button.boundsDp();
    const ui::ImageBitmap frame = t.render();
    std::uint32_t brightest = 0;
    for (int y = static_cast<int>(r.top * 3); y < static_cast<int>(r.bottom * 3); ++y)
      for (int x = static_cast<int>(r.left * 3); x < static_cast<int>(r.right * 3); ++x)
        brightest = std::max(brightest, frame.pixel(x, y) & 0x00ffffffu);
    EXPECT_EQ(brightest, 0x00ffffffu) << enabled;
  }
}

}  // namespace
}  // namespace talvora::shared::ios
