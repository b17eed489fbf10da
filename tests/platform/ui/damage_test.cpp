// Frames drawn onto a retained surface repaint only what changed; the pixels must be those
// of a whole repaint, frame after frame.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/platform/ui/damage_expect.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

// Empty when the two frames are the same bytes; else where they first differ.
std::string difference(const ImageBitmap& a, const ImageBitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
  cairo_surface_t* sa = a.surface();
  cairo_surface_t* sb = b.surface();
  const int strideA = cairo_image_surface_get_stride(sa), strideB = cairo_image_surface_get_stride(sb);
  const unsigned char* pa = cairo_image_surface_get_data(sa);
  const unsigned char* pb = cairo_image_surface_get_data(sb);
  for (int y = 0; y < a.height(); ++y) {
    const unsigned char* ra = pa + static_cast<std::ptrdiff_t>(y) * strideA;
    const unsigned char* rb = pb + static_cast<std::ptrdiff_t>(y) * strideB;
    if (std::memcmp(ra, rb, static_cast<std::size_t>(a.width()) * 4) == 0) continue;
    for (int x = 0; x < a.width(); ++x) {
      if (std::memcmp(ra + x * 4, rb + x * 4, 4) != 0) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return {};
}

// Draws the frame both ways and holds them to each other.
void expectSameAsWholeRepaint(UiTest& t, const std::string& step, DamageRegion* repainted = nullptr) {
  const ImageBitmap tracked = t.renderDamaged(repainted);
  const ImageBitmap whole = t.render();
  EXPECT_EQ(difference(tracked, whole), "") << step;
}

void Themed(bool dark, Content content) { testing::DemoTheme(dark, content); }

TEST(Damage, TrackedFramesOfTheDemoScreensMatchWholeRepaints) {
  const std::vector<ImageBitmap> pictures = testing::demoPictures(4, 400, 225);
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "rtl" : "ltr");
    {
      UiTest t({.density = 2, .layoutDirection = rtl ? LayoutDirection::Rtl : LayoutDirection::Ltr, .darkTheme = rtl});
      t.setContent([&] { Themed(rtl, [&] { testing::SignInDemo(rtl); }); });
      expectSameAsWholeRepaint(t, "first frame");
      t.onNodeWithTag("email").performClick();  // focus: the outline and the label move
      expectSameAsWholeRepaint(t, "focused");
      for (const char* part : {"a", "da@exa", "mple.org", "ل"}) {
        t.onNodeWithTag("email").performTextInput(part);
        expectSameAsWholeRepaint(t, std::string("typed ") + part);
      }
      for (int i = 0; i < 4; ++i) {
        t.advanceTimeBy(530);  // the caret blinks
        expectSameAsWholeRepaint(t, "blink " + std::to_string(i));
      }
    }
    {
      UiTest t({.density = 2, .layoutDirection = rtl ? LayoutDirection::Rtl : LayoutDirection::Ltr});
      const auto stories = testing::demoStories(200, rtl);
      t.setContent([&] {
        auto& state = rememberLazyListState();
        Themed(false, [&] { testing::StoryListDemo(stories, pictures, state, rtl); });
      });
      expectSameAsWholeRepaint(t, "first frame");
      for (const float dy : {13.5f, 40.0f, 333.0f, -21.25f, 0.5f}) {
        t.onNodeWithTag("stories").performScrollBy({0, dy});
        expectSameAsWholeRepaint(t, "scrolled by " + std::to_string(dy));
      }
    }
  }
}

TEST(Damage, TrackedFramesWithLayersBlurOrderAndRemovalMatchWholeRepaints) {
  // Each step changes one thing, most of them without moving any bounds.
  enum Step { Start, TextColour, Alpha, Order, BlurRadius, BlurredText, Gradient, ClipCorners, Scale, Removal, End };
  UiTest t({.width = Dp(240), .height = Dp(320), .density = 2});
  MutableState<int> step = mutableStateOf(0);
  t.setContent([&] {
    Themed(false, [&] {
      const int k = step.value();
      Box(Modifier().fillMaxSize(), [&] {
        Box(Modifier().absoluteOffset(10_dp, 10_dp).size(100_dp, 60_dp).blur(Dp(k >= BlurRadius ? 6 : 4)), [&] {
          Text(k >= BlurredText ? "blurred, too" : "blurred",
               {.modifier = Modifier().absoluteOffset(40_dp, 20_dp),
                .color = Color(k >= TextColour ? 0xFF0000AAu : 0xFF000000u)});
        });
        Box(Modifier()
                .absoluteOffset(120_dp, 10_dp)
                .size(60_dp)
                .zIndex(k >= Order ? 1.0f : 0.0f)
                .alpha(k >= Alpha ? 0.5f : 0.7f)
                .background(Color(0xFFCC2222u)));
        Box(Modifier().absoluteOffset(150_dp, 30_dp).size(60_dp).background(Color(0xFF2222CCu), CircleShape()));
        if (k < Removal) Box(Modifier().absoluteOffset(20_dp, 120_dp).size(30_dp).background(Color(0xFF22AA22u)));
        Box(Modifier()
                .absoluteOffset(60_dp, 120_dp)
                .size(80_dp, 40_dp)
                .clip(RoundedCornerShape(Dp(k >= ClipCorners ? 16 : 4))),
            [&] {
              Box(Modifier().size(200_dp).background(
                  Brush::verticalGradient({Color(0xFF000000u), Color(k >= Gradient ? 0xFFFF00FFu : 0xFFFFFFFFu)})));
            });
        Text("scaled", {.modifier = Modifier().absoluteOffset(20_dp, 200_dp).scale(k >= Scale ? 1.5f : 1.0f)});
      });
    });
  });
  expectSameAsWholeRepaint(t, "first frame");
  for (int k = Start + 1; k < End; ++k) {
    step.setValue(k);
    DamageRegion repainted;
    expectSameAsWholeRepaint(t, "step " + std::to_string(k), &repainted);
    EXPECT_FALSE(repainted.empty()) << k;
  }
}

// A blurred layer that stays the same is not drawn and blurred again when a frame repaints
// over it: the blur of the frame before is painted, and the pixels are a whole repaint's.
TEST(Damage, AStillBlurredLayerUnderAMovingBoxIsBlurredOnce) {
  UiTest t({.width = Dp(200), .height = Dp(160), .density = 2});
  MutableState<float> x = mutableStateOf(0.0f);
  MutableState<bool> sharp = mutableStateOf(false);
  t.setContent([&] {
    Themed(false, [&] {
      Box(Modifier().fillMaxSize(), [&] {
        Box(Modifier().absoluteOffset(10_dp, 10_dp).size(120_dp, 80_dp).blur(Dp(sharp.value() ? 1 : 6)), [&] {
          Box(Modifier().absoluteOffset(20_dp, 20_dp).size(40_dp).background(Color(0xFF2244CCu)));
          Text("mist", {.modifier = Modifier().absoluteOffset(60_dp, 40_dp)});
        });
        Box(Modifier().absoluteOffset(Dp(20 + x.value()), 30_dp).size(16_dp).background(Color(0xCCCC2222u)));
      });
    });
  });
  ScaledImageCache& cache = t.composition().imageCache();
  expectSameAsWholeRepaint(t, "first frame");
  for (int i = 1; i <= 4; ++i) {
    x.setValue(7.5f * static_cast<float>(i));
    expectSameAsWholeRepaint(t, "moved " + std::to_string(i));
  }
  EXPECT_EQ(cache.keptPictureUses(), 4u);
  // Another radius is another blur.
  sharp.setValue(true);
  expectSameAsWholeRepaint(t, "sharper");
  EXPECT_EQ(cache.keptPictureUses(), 4u);
}

TEST(Damage, TrackedFramesOfASheetSlidingInAndOutMatchWholeRepaints) {
  UiTest t({.density = 1.5f});
  MutableState<bool> open = mutableStateOf(false);
  t.setContent([&] {
    Themed(false, [&] {
      Column([] {
        for (int i = 0; i < 12; ++i) Text("Row " + std::to_string(i));
      });
      if (open.value()) {
        ModalBottomSheet([&] { open.setValue(false); }, {},
                         [] {
                           Column([] {
                             Text("Transcript");
                             Slider(0.4f, [](float) {});
                           });
                         });
      }
    });
  });
  expectSameAsWholeRepaint(t, "closed");
  open.setValue(true);
  t.onNodeWithText("Transcript").assertExists();
  for (int frame = 0; frame < 20; ++frame) {
    t.advanceTimeBy(frame < 10 ? 16 : 48);
    expectSameAsWholeRepaint(t, "opening " + std::to_string(frame));
  }
  t.click({195, 30});  // the scrim closes it
  for (int frame = 0; frame < 20; ++frame) {
    t.advanceTimeBy(frame < 10 ? 16 : 48);
    expectSameAsWholeRepaint(t, "closing " + std::to_string(frame));
  }
  t.onNodeWithText("Transcript").assertDoesNotExist();
}

TEST(Damage, OneChangedTextRepaintsOnlyItsRectangle) {
  UiTest t;
  MutableState<std::string> changing = mutableStateOf(std::string("Chapter 17"));
  t.setContent([&] {
    Themed(false, [&] {
      Column(Modifier().fillMaxSize().padding(8_dp), [&] {
        for (int i = 0; i < 40; ++i) {
          Row(Modifier().fillMaxWidth().background(Color(i % 2 ? 0xFFEEEEEEu : 0xFFFFFFFFu)), [&] {
            if (i == 17)
              Text(changing.value(), {.modifier = Modifier().testTag("changing")});
            else
              Text("Chapter " + std::to_string(i));
          });
        }
      });
    });
  });
  DamageRegion repainted;
  expectSameAsWholeRepaint(t, "first frame", &repainted);
  const Rect window{0, 0, 390 * t.options().density, 844 * t.options().density};
  EXPECT_EQ(repainted.bounds(), window);

  // Nothing changed: nothing is repainted.
  expectSameAsWholeRepaint(t, "unchanged", &repainted);
  EXPECT_TRUE(repainted.empty());

  const Rect before = t.onNodeWithTag("changing").node().bounds;
  changing.setValue("Chapter 17, read");
  expectSameAsWholeRepaint(t, "longer text", &repainted);
  const Rect after = t.onNodeWithTag("changing").node().bounds;
  EXPECT_TRUE(repaintedOnlyWithin(repainted, before, after));
  EXPECT_GE(repainted.bounds().right, after.right - 4);
  EXPECT_LT(repainted.area(), 0.02 * window.width() * window.height());
}

TEST(Damage, RegionsMergeTouchingRectanglesAndStayFew) {
  DamageRegion r;
  r.add({0.5f, 0.5f, 10.2f, 10});
  EXPECT_EQ(r.rects(), (std::vector<Rect>{{0, 0, 11, 10}}));
  r.add({11, 0, 20, 5});  // shares an edge: one rectangle
  EXPECT_EQ(r.rects(), (std::vector<Rect>{{0, 0, 20, 10}}));
  r.add({2, 2, 4, 4});  // inside
  EXPECT_EQ(r.rects().size(), 1u);
  r.add({30, 30, 31, 31});
  EXPECT_EQ(r.rects().size(), 2u);
  EXPECT_TRUE(r.intersects({30.5f, 30.5f, 40, 40}));
  EXPECT_FALSE(r.intersects({21, 0, 29, 29}));
  for (int i = 0; i < 40; ++i) r.add(Rect{100.0f + 10 * i, 0, 105.0f + 10 * i, 5});
  EXPECT_LE(r.rects().size(), DamageRegion::kMaxRects);
  EXPECT_EQ(r.bounds(), (Rect{0, 0, 495, 31}));
  r.add({kInfinity, 0, kInfinity, 1});  // never a rectangle with infinite edges
  r.clipTo({0, 0, 50, 50});
  EXPECT_EQ(r.bounds(), (Rect{0, 0, 50, 31}));
}

}  // namespace
}  // namespace talvora::ui
