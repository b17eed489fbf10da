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

// Draws the frame both ways and holds them to each other.
void expectSameAsWholeRepaint(UiTest& t, const std::string& step, DamageRegion* repainted = nullptr) {
  const ImageBitmap tracked = t.renderDamaged(repainted);
  const ImageBitmap whole = t.render();
  EXPECT_EQ(testing::pixelDifference(tracked, whole), "") << step;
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

// A repaint leaves out what later opaque drawing hides within it; wherever the drawing
// beneath can show through (a faded or holed picture, a fitted one, rounded corners, a curved
// or cut clip, antialiased edges, a layer, a fill short of opaque), it is still drawn.
TEST(Damage, DrawingHiddenUnderOpaqueDrawingIsLeftOutOfRepaints) {
  enum Case {
    OpaqueFill,
    OpaquePicture,
    FillInAClip,
    OpaqueGradient,
    RoundedFillWithRoom,  // its corners' arcs pass outside the cell's corners
    ScaledUpFill,         // the last of those that hide the cell beneath
    FadedPicture,
    HoledPicture,
    FittedPicture,
    RoundedFill,
    RoundedClip,
    OvalClip,
    ClippedOut,
    FractionalFill,
    ScaledDownFill,
    InALayer,
    NearlyOpaqueFill,
    kCases
  };
  constexpr std::size_t kHiding = ScaledUpFill + 1;
  auto picture = [](bool holed) {
    std::vector<std::uint32_t> px(40 * 30);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    if (holed) px[31] = 0x00000000u;
    return ImageBitmap::fromArgb(40, 30, px);
  };
  const ImageBitmap solid = picture(false), holed = picture(true);
  UiTest t({.width = Dp(240), .height = Dp(520), .density = 2});
  MutableState<int> frame = mutableStateOf(0);
  t.setContent([&] {
    const int f = frame.value();
    Box(Modifier().fillMaxSize().drawBehind([&, f](DrawScope& s) {
      Canvas& c = s.canvas();
      const Brush cover = Brush::solid(Color(0xFF3366CCu));
      for (int k = 0; k < kCases; ++k) {
        const float x = 10 + static_cast<float>(k % 4) * 115, y = 10 + static_cast<float>(k / 4) * 100;
        const Rect cell{x, y, x + 100, y + 80}, over{x - 4, y - 4, x + 104, y + 84};
        // Beneath: a colour that changes every frame, so a pixel it should have shows.
        c.drawRect(cell, Brush::solid(Color(0xFF000000u | ((0x204060u * static_cast<std::uint32_t>(f + 1) +
                                                            0x151515u * static_cast<std::uint32_t>(k)) &
                                                           0xFFFFFFu))));
        c.save();
        switch (k) {
          case OpaqueFill: c.drawRect(over, cover); break;
          case OpaquePicture: c.drawImage(solid, over, ContentScale::Crop); break;
          case FillInAClip:
            c.clipRect({x - 2, y - 2, x + 102, y + 82});
            c.drawRect({x - 20, y - 20, x + 120, y + 100}, cover);
            break;
          case OpaqueGradient:
            c.drawRect(over, Brush::verticalGradient({Color(0xFF000000u), Color(0xFFFFFFFFu)}));
            break;
          case ScaledUpFill:
            c.scale(1.0123f, 1.0123f, {x + 50, y + 40});
            c.drawRect({x - 1, y - 1, x + 101, y + 81}, cover);
            break;
          case FadedPicture: c.drawImage(solid, over, ContentScale::Crop, Alignment::Center(), 0.9f); break;
          case HoledPicture: c.drawImage(holed, over, ContentScale::Crop); break;
          case FittedPicture: c.drawImage(solid, {x - 4, y - 4, x + 104, y + 120}, ContentScale::Fit); break;
          case RoundedFillWithRoom:
            c.drawRoundRect({x - 8, y - 8, x + 108, y + 88}, CornerRadii{12, 12, 12, 12}, cover);
            break;
          case RoundedFill: c.drawRoundRect(over, CornerRadii{16, 16, 16, 16}, cover); break;
          case RoundedClip:
            c.clipShape(over, CornerRadii{16, 16, 16, 16});
            c.drawRect(over, cover);
            break;
          case OvalClip:
            c.clipShape(over, {}, true);
            c.drawRect(over, cover);
            break;
          case ClippedOut:
            c.clipOutRect({x + 40, y + 30, x + 60, y + 50});
            c.drawRect(over, cover);
            break;
          case FractionalFill: c.drawRect({x + 0.3f, y + 0.6f, x + 100.7f, y + 80.2f}, cover); break;
          case ScaledDownFill:
            c.scale(0.9951f, 0.9951f, {x + 50, y + 40});
            c.drawRect(cell, cover);
            break;
          case InALayer:
            c.pushLayer();
            c.drawRect(over, cover);
            c.popLayer(0.6f);
            break;
          case NearlyOpaqueFill: c.drawRect(over, Brush::solid(Color(0xFE3366CCu))); break;
        }
        c.restore();
      }
    }));
  });
  for (int f = 0; f < 3; ++f) {
    frame.setValue(f);
    expectSameAsWholeRepaint(t, "frame " + std::to_string(f));
    EXPECT_EQ(t.hiddenInLastRepaint(), kHiding) << f;
  }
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

  // Nothing changed: nothing is repainted, and no node is drawn to learn it.
  expectSameAsWholeRepaint(t, "unchanged", &repainted);
  EXPECT_TRUE(repainted.empty());
  EXPECT_EQ(t.drawnToRecordInLastFrame(), 0u);

  const Rect before = t.onNodeWithTag("changing").node().bounds;
  changing.setValue("Chapter 17, read");
  expectSameAsWholeRepaint(t, "longer text", &repainted);
  const Rect after = t.onNodeWithTag("changing").node().bounds;
  EXPECT_TRUE(repaintedOnlyWithin(repainted, before, after));
  EXPECT_GE(repainted.bounds().right, after.right - 4);
  EXPECT_LT(repainted.area(), 0.02 * window.width() * window.height());
  // Only the changed text and the nodes it lies in are drawn again to record the frame.
  EXPECT_LE(t.drawnToRecordInLastFrame(), 6u);
}

TEST(Damage, AScrollingListRepaintsNoneOfTheHeaderAboveIt) {
  UiTest t({.density = 1});
  const std::vector<testing::DemoStory> stories = testing::demoStories(100);
  const std::vector<ImageBitmap> covers = testing::demoPictures(2, 80, 45);
  LazyListState* state = nullptr;
  t.setContent([&] {
    state = &rememberLazyListState();
    Themed(false, [&] { testing::StoryListDemo(stories, covers, *state); });
  });
  // As with a screen reader: the header's button holds the focus, its ring drawn.
  t.composition().input().setFocusFollowsContent(true);
  t.waitForIdle();
  ASSERT_TRUE(t.onNodeWithText("Refresh").config().focused);
  expectSameAsWholeRepaint(t, "first frame");
  const Rect list = t.onNodeWithTag("stories").node().bounds;
  for (const float dy : {45.0f, 45.0f, 333.0f, -120.5f}) {
    state->scrollBy(dy);
    t.waitForIdle();
    DamageRegion repainted;
    expectSameAsWholeRepaint(t, "scrolled by " + std::to_string(dy), &repainted);
    // Most of the window: one rectangle, but the one around the list, not the window's.
    EXPECT_EQ(repainted.rects().size(), 1u);
    EXPECT_GE(repainted.bounds().top, list.top) << dy;
  }
}

TEST(Damage, APaintingDrawnTwiceAndHiddenOnceIsRepaintedWhereItShows) {
  UiTest t({.width = Dp(200), .height = Dp(200)});
  MutableState<int> frame = mutableStateOf(0);
  t.setContent([&] {
    const int f = frame.value();
    Box(Modifier().fillMaxSize(), [&] {
      // The same red box, in the same place, painted twice: the blue one between hides the
      // first, the second shows.
      Box(Modifier().size(120_dp).background(Color(0xFFCC2222u)));
      Box(Modifier().size(120_dp).background(Color(0xFF2233CCu)));
      Box(Modifier().size(120_dp).background(Color(0xFFCC2222u)));
      // What changes lies over them, so each frame repaints part of them.
      Box(Modifier()
              .padding(Dp(static_cast<float>(10 + 20 * (f % 3))))
              .size(30_dp)
              .background(Color(0xFF000000u | (0x10u * static_cast<std::uint32_t>(f + 1)))));
    });
  });
  for (int f = 0; f < 4; ++f) {
    frame.setValue(f);
    DamageRegion repainted;
    expectSameAsWholeRepaint(t, "frame " + std::to_string(f), &repainted);
    if (f == 0) continue;
    EXPECT_FALSE(repainted.empty());
    // The blue box is left out; the red one is not, though its first painting is hidden.
    EXPECT_EQ(t.hiddenInLastRepaint(), 1u) << f;
  }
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
