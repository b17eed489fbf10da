#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/ui/ui.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

UiTest small(float w = 100, float h = 100) {
  UiTestOptions o;
  o.width = Dp(w);
  o.height = Dp(h);
  o.density = 1;
  return UiTest(o);
}

TEST(Draw, NonFiniteNumbersNeverReachTheCanvas) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(s);
  Canvas c(cr);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  c.drawRect({0, 0, nan, 10}, Brush::solid(Color(kRed)));
  c.drawRoundRect({0, 0, 10, 10}, {nan, inf, 1, 1}, Brush::solid(Color(kRed)), nan);
  c.drawLine({0, 0}, {inf, 5}, Color(kRed), {2});
  c.drawPath(Path{{{0, 0}, {nan, 5}, {5, 5}}}, Brush::solid(Color(kRed)));
  c.scale(nan, 1, {0, 0});
  c.translate(inf, 0);
  c.drawArc({0, 0, 10, 10}, nan, 90, Color(kRed), {2});
  c.drawImage(ImageBitmap::fromArgb(1, 1, std::vector<std::uint32_t>{kRed}), {0, 0, 10, 10}, ContentScale::Crop,
              BiasAlignment(nan, 0));
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  // The rounded rectangle with broken radii is drawn square, at full alpha.
  cairo_destroy(cr);
  ImageBitmap b = ImageBitmap::fromSurface(s);
  cairo_surface_destroy(s);
  EXPECT_EQ(b.pixel(0, 0), kRed);
  EXPECT_EQ(b.pixel(15, 15), 0u);
}

TEST(Draw, ImagesFitOrCoverTheirBoxWithAlignment) {
  // 20 x 10 picture: red left half, blue right half.
  std::vector<std::uint32_t> px(200);
  for (int i = 0; i < 200; ++i) px[i] = (i % 20) < 10 ? kRed : kBlue;
  const ImageBitmap pic = ImageBitmap::fromArgb(20, 10, px);
  struct Case {
    ContentScale scale;
    Alignment align;
    std::uint32_t left, right, top;
    int row;  // a row the picture covers
  };
  const std::vector<Case> cases = {
      {ContentScale::Crop, Alignment::CenterStart(), kRed, kRed, kRed, 50},
      {ContentScale::Crop, Alignment::CenterEnd(), kBlue, kBlue, kBlue, 50},
      {ContentScale::Fit, Alignment::Center(), kRed, kBlue, 0, 50},
      {ContentScale::Fit, Alignment::TopCenter(), kRed, kBlue, kRed, 25},
  };
  for (const auto& c : cases) {
    UiTest t = small();
    t.setContent([&] { Image(pic, std::nullopt, {.modifier = Modifier().size(100_dp), .alignment = c.align, .contentScale = c.scale}); });
    const ImageBitmap f = t.render();
    EXPECT_EQ(f.pixel(10, c.row), c.left);
    EXPECT_EQ(f.pixel(90, c.row), c.right);
    EXPECT_EQ(f.pixel(10, 10), c.top);
  }
}

TEST(Draw, GradientsShapesAlphaAndScale) {
  UiTest t = small();
  t.setContent([&] {
    Box(Modifier().size(100_dp).background(Brush::verticalGradient({Color(kRed), Color(kBlue)})), [] {
      Box(Modifier().size(40_dp).align(Alignment::Center()).scale(0.5f).background(Color(kWhite)));
      Box(Modifier().size(20_dp).alpha(0.5f).background(Color(kWhite)));
      Box(Modifier().size(20_dp).align(Alignment::BottomEnd()).background(Color(kWhite), CircleShape()));
    });
  });
  const ImageBitmap f = t.render();
  EXPECT_GT((f.pixel(50, 1) >> 16) & 0xFF, 240u);  // red at the top
  EXPECT_GT(f.pixel(50, 98) & 0xFF, 240u);          // blue at the bottom
  EXPECT_EQ(f.pixel(50, 50), kWhite);               // scaled square: 20 wide around the centre
  EXPECT_NE(f.pixel(33, 50), kWhite);
  const std::uint32_t half = f.pixel(5, 5);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 12);  // white at half alpha over the gradient
  EXPECT_NE(f.pixel(81, 81), kWhite);                   // the circle's corner stays clear
  EXPECT_EQ(f.pixel(90, 90), kWhite);
}

TEST(Draw, BlurStaysInsideItsBoxAndAHugeRadiusIsBounded) {
  UiTest t = small(200, 200);
  t.setContent([&] {
    Box(Modifier().fillMaxSize().background(Color(kWhite)), [] {
      Box(Modifier().absoluteOffset(50_dp, 50_dp).size(100_dp).blur(1e9_dp), [] {
        Box(Modifier().size(50_dp).background(Color(kRed)));
      });
    });
  });
  const auto start = std::chrono::steady_clock::now();
  const ImageBitmap f = t.render();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(f.pixel(40, 40), kWhite);    // outside the box: untouched
  EXPECT_EQ(f.pixel(160, 160), kWhite);
  EXPECT_NE(f.pixel(140, 140), kWhite);  // inside: the red spread over the box
}

}  // namespace
}  // namespace talvora::ui
