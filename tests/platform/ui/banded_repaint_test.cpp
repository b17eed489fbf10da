// A large repaint drawn in bands on raster threads must come out byte for byte as drawn in
// one pass: text, gradients, rounded boxes, pictures and blurs cut by the band edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

ImageBitmap stripes(int width, int height) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      px[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | static_cast<std::uint32_t>((x * 7) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 3) & 0xFF);
  return ImageBitmap::fromArgb(width, height, px);
}

// 200 dp high: four bands cut it at 50, 100 and 150 dp, through every box below. A blur
// reads its neighbours: a frame that must work one out is drawn whole, one that paints a
// blur kept from an earlier frame in bands.
void Crossings(const ImageBitmap& picture, bool alt, bool blurred) {
  testing::DemoTheme(alt, [&] {
    Box(Modifier().fillMaxSize(), [&] {
      Text("Text across the first cut of the bands",
           {.modifier = Modifier().absoluteOffset(8_dp, 42_dp), .style = theme::typography().titleLarge});
      Box(Modifier()
              .absoluteOffset(8_dp, 80_dp)
              .size(140_dp, 40_dp)
              .background(Brush::verticalGradient({Color(0xFF102060u), Color(alt ? 0xFFE0A040u : 0xFF80E0C0u)}),
                          RoundedCornerShape(12_dp)));
      Box(Modifier()
              .absoluteOffset(160_dp, 60_dp)
              .size(120_dp, 80_dp)
              .border(2_dp, Color(0xFF333333u), RoundedCornerShape(16_dp))
              .background(Color(0xC0FF8040u), RoundedCornerShape(16_dp)));
      Image(picture, "stripes",
            {.modifier = Modifier().absoluteOffset(20_dp, 125_dp).size(90_dp, 50_dp).clip(RoundedCornerShape(8_dp)),
             .contentScale = ContentScale::Crop});
      Box(Modifier()
              .absoluteOffset(150_dp, 130_dp)
              .size(100_dp, 40_dp)
              .alpha(0.6f)
              .blur(Dp(blurred ? (alt ? 5 : 3) : 0))
              .background(Color(0x6040A0FFu), CircleShape()),
          [&] { Text("faded", {.modifier = Modifier().absoluteOffset(10_dp, 10_dp)}); });
    });
  });
}

struct Screen {
  std::string name;
  bool blurred = false;
  UiTestOptions options;
  std::function<void(bool alt)> content;
};

TEST(BandedRepaint, BandsDrawTheSameBytesAsOnePass) {
  const ImageBitmap picture = stripes(300, 170);
  const std::vector<ImageBitmap> covers = testing::demoPictures(3, 400, 225);
  const auto stories = testing::demoStories(40);
  std::vector<Screen> screens;
  for (const float density : {1.0f, 3.0f}) {
    const std::string at = " at " + std::to_string(static_cast<int>(density));
    for (const bool blurred : {false, true}) {
      screens.push_back({(blurred ? "blurred crossings" : "crossings") + at,
                         blurred,
                         {.width = Dp(300), .height = Dp(200), .density = density},
                         [&, blurred](bool alt) { Crossings(picture, alt, blurred); }});
    }
    screens.push_back({"sign-in" + at, false, {.density = density}, [](bool alt) {
                         testing::DemoTheme(alt, [] { testing::SignInDemo(); });
                       }});
    screens.push_back({"story list" + at, false, {.density = density}, [&](bool alt) {
                         auto& state = rememberLazyListState();
                         testing::DemoTheme(alt, [&] { testing::StoryListDemo(stories, covers, state, alt); });
                       }});
  }
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    UiTest one(screen.options), banded(screen.options);
    one.composition().setRasterParts(1);
    banded.composition().setRasterParts(4);
    MutableState<bool> alt = mutableStateOf(false);
    for (UiTest* t : {&one, &banded}) t->setContent([&] { screen.content(alt.value()); });
    // The first frame, the whole window again (another theme), and a frame drawn again
    // from pictures and blurs kept since.
    for (int frame = 0; frame < 3; ++frame) {
      const bool next = frame == 1;
      alt.setValue(next);
      DamageRegion repainted;
      const std::uint64_t bandsBefore = banded.composition().bandedRepaints();
      const ImageBitmap whole = one.renderDamaged();
      const ImageBitmap parts = banded.renderDamaged(&repainted);
      EXPECT_GE(repainted.area(), Composition::kBandedShare * whole.width() * whole.height());
      EXPECT_EQ(testing::pixelDifference(parts, whole), "") << "theme " << next;
      // The blur of the first frame comes back in the third.
      const bool inBands = repainted.area() >= Composition::kBandedArea && (!screen.blurred || frame == 2);
      EXPECT_EQ(banded.composition().bandedRepaints() > bandsBefore, inBands) << "frame " << frame;
    }
  }
}

// Bands pay only for a large repaint: a change over less than their share of the window is
// drawn in one pass, a larger one in bands.
TEST(BandedRepaint, OnlyARepaintOfMuchOfTheWindowIsDrawnInBands) {
  for (const float share : {0.3f, 0.6f}) {
    SCOPED_TRACE(share);
    UiTest test({.width = Dp(300), .height = Dp(400), .density = 2});
    test.composition().setRasterParts(4);
    MutableState<int> tint = mutableStateOf(0);
    test.setContent([&] {
      Box(Modifier().fillMaxSize(), [&] {
        Box(Modifier().fillMaxWidth().fillMaxHeight(share).background(
            Color(tint.value() % 2 ? 0xFF204060u : 0xFF604020u)));
      });
    });
    (void)test.renderDamaged();
    const std::uint64_t before = test.composition().bandedRepaints();
    tint.setValue(1);
    DamageRegion repainted;
    (void)test.renderDamaged(&repainted);
    EXPECT_NEAR(repainted.area(), share * 600 * 800, 600 * 4);
    EXPECT_EQ(test.composition().bandedRepaints() > before, share > Composition::kBandedShare);
  }
}

// Glyphs no frame drew before enter the shared store while the bands draw them at once: in a
// size of their own, the same line in every band.
TEST(BandedRepaint, GlyphsFirstDrawnByTheBandsComeOutAsInOnePass) {
  for (const float size : {17.3f, 9.7f}) {
    SCOPED_TRACE(size);
    const auto content = [size] {
      Column(Modifier().fillMaxSize(), [&] {
        for (int line = 0; line < 10; ++line)
          Text("Every band takes the same new glyphs at once 0123456789",
               {.color = Color(0xFF202020u), .fontSize = Sp(size)});
      });
    };
    const UiTestOptions options{.width = Dp(300), .height = Dp(200), .density = 2};
    UiTest banded(options), one(options);
    banded.composition().setRasterParts(4);
    one.composition().setRasterParts(1);
    banded.setContent(content);
    one.setContent(content);
    const ImageBitmap parts = banded.renderDamaged();
    EXPECT_EQ(banded.composition().bandedRepaints(), 1u);
    EXPECT_EQ(testing::pixelDifference(parts, one.renderDamaged()), "");
  }
}

}  // namespace
}  // namespace talvora::ui
