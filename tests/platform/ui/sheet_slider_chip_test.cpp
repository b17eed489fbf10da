#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/input/input_router.hpp"
#include "platform/ui/layout/modal_layer.hpp"
#include "platform/ui/layout/native_view_host.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

void Themed(Content content) {
  MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
}

struct SheetFixture {
  UiTest t;
  MutableState<bool> open = mutableStateOf(true);
  int dismissed = 0;
  float contentMaxHeight = 0;

  void show() {
    t.setContent([this] {
      Themed([&] {
        Column([] { Button([] {}, [] { Text("Behind"); }); });
        if (open.value()) {
          auto onDismiss = [this] {
            ++dismissed;
            open.setValue(false);
          };
          ModalBottomSheet(onDismiss, {.modifier = Modifier().testTag("sheet")}, [&] {
            BoxWithConstraints(Modifier().fillMaxWidth().fillMaxHeight(0.9f), [&](const BoxWithConstraintsScope& s) {
              contentMaxHeight = s.maxHeight.value;
              Column([&] {
                Text("Transcript");
                TextButton(onDismiss, [] { Text("Close"); });
              });
            });
          });
        }
      });
    });
    t.advanceTimeBy(1000);  // it slides in
  }
};

TEST(ModalBottomSheet, ShowsAboveTheScreenWithABoundedContentHeight) {
  SheetFixture f;
  f.show();
  f.t.onNodeWithText("Transcript").assertExists();
  // The handle is decoration, and the scrim a way out that the sheet's buttons give: readers
  // meet neither.
  f.t.onNodeWithContentDescription("Drag handle").assertDoesNotExist();
  f.t.onNodeWithTag("sheet_scrim").assertDoesNotExist();
  // 844 dp window, 72 dp of scrim left above, a 48 dp handle area: 724 dp for content, 0.9 of it here.
  EXPECT_NEAR(f.contentMaxHeight, 0.9f * 724, 1);
  EXPECT_NEAR(f.t.onNodeWithTag("sheet").boundsDp().bottom, 844, 0.5);
  // The screen below does not get the tap: the scrim does.
  f.t.onNodeWithText("Behind").performClick();
  f.t.advanceTimeBy(1000);  // it slides away, then asks to go
  EXPECT_EQ(f.dismissed, 1);
  f.t.onNodeWithText("Transcript").assertDoesNotExist();
}

// The text of what holds the focus ("" for nothing).
std::string focusedText(UiTest& t) {
  std::function<std::string(const SemanticsNode&)> walk = [&](const SemanticsNode& n) -> std::string {
    if (n.config.focused && !n.config.text.empty()) return n.config.text.front();
    for (const auto& c : n.children)
      if (std::string found = walk(c); !found.empty()) return found;
    return {};
  };
  return walk(t.semanticsRoot());
}

// Once the keyboard moves the focus, a sheet that opens takes it at its first control and
// gives it back to what held it when it goes.
TEST(ModalBottomSheet, TakesTheFocusAndGivesItBackWhenItGoes) {
  SheetFixture f;
  f.open.setValue(false);
  f.show();
  InputRouter& in = f.t.composition().input();
  in.key({.key = Key::Tab});
  f.t.advanceTimeBy(16);
  EXPECT_EQ(focusedText(f.t), "Behind");
  f.open.setValue(true);
  f.t.advanceTimeBy(1000);
  EXPECT_EQ(focusedText(f.t), "Close");
  in.key({.key = Key::Escape});
  f.t.advanceTimeBy(1000);
  EXPECT_EQ(f.dismissed, 1);
  EXPECT_EQ(focusedText(f.t), "Behind");
}

// The sheet gives the focus back to what opened it, not to the window's first control; and a
// screen that takes the place of the focused control gives it to its own first control, not
// to the header that stayed.
TEST(ModalBottomSheet, GivesTheFocusBackToItsOpenerAndAScreenItsOwnFirstControl) {
  UiTest t;
  MutableState<bool> open = mutableStateOf(false), detail = mutableStateOf(false);
  t.setContent([&] {
    Themed([&] {
      Column([&] {
        Button([] {}, [] { Text("Header"); });
        if (detail.value()) {
          Column([] { Button([] {}, [] { Text("Start"); }); });
        } else {
          Button([&] { open.setValue(true); }, [] { Text("Opener"); });
          Button([&] { detail.setValue(true); }, [] { Text("Story"); });
        }
      });
      if (open.value()) {
        auto onDismiss = [&] { open.setValue(false); };
        ModalBottomSheet(onDismiss, {}, [&] { TextButton(onDismiss, [] { Text("Close"); }); });
      }
    });
  });
  t.advanceTimeBy(100);
  InputRouter& in = t.composition().input();
  in.key({.key = Key::Tab});
  in.key({.key = Key::Tab});
  t.advanceTimeBy(16);
  ASSERT_EQ(focusedText(t), "Opener");
  in.key({.key = Key::Enter});
  t.advanceTimeBy(1000);
  EXPECT_EQ(focusedText(t), "Close");
  in.key({.key = Key::Escape});
  t.advanceTimeBy(1000);
  EXPECT_EQ(focusedText(t), "Opener");

  in.key({.key = Key::Tab});
  t.advanceTimeBy(16);
  ASSERT_EQ(focusedText(t), "Story");
  in.key({.key = Key::Enter});
  t.advanceTimeBy(1000);
  EXPECT_EQ(focusedText(t), "Start");
}

TEST(ModalBottomSheet, IsDismissedByTheScrimByASwipeDownAndByTheCallersAction) {
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    SheetFixture f;
    f.show();
    if (way == 0) f.t.click({195, 30});
    if (way == 1) f.t.onNodeWithTag("sheet").swipeDown();
    if (way == 2) f.t.onNodeWithText("Close").performClick();
    f.t.advanceTimeBy(1000);
    EXPECT_EQ(f.dismissed, 1);
    f.t.onNodeWithText("Transcript").assertDoesNotExist();
    EXPECT_TRUE(f.t.failures().empty()) << f.t.failureMessages();
  }
}

// Taken away by its caller with no dismiss request (the screen moved on), the sheet slides
// out as a dismissed one does, taking no taps on its way, and then goes; with reduced motion
// it goes at once. Shown again, it opens anew.
TEST(ModalBottomSheet, RemovedByItsCallerItSlidesOutBeforeItGoes) {
  for (const bool reduceMotion : {false, true}) {
    SCOPED_TRACE(reduceMotion ? "reduced motion" : "motion");
    SheetFixture f;
    Environment env = f.t.composition().environment();
    env.reduceMotion = reduceMotion;
    f.t.setEnvironment(env);
    f.show();
    const Rect resting = f.t.onNodeWithTag("sheet").boundsDp();
    f.open.setValue(false);
    f.t.advanceTimeBy(64);
    if (reduceMotion) {
      f.t.onNodeWithText("Transcript").assertDoesNotExist();
    } else {
      const Rect leaving = f.t.onNodeWithTag("sheet").boundsDp();
      EXPECT_GT(leaving.top, resting.top + 20);
      EXPECT_LT(leaving.top, 844);
      f.t.click({195, 30});  // the fading scrim is no second way out
    }
    f.t.advanceTimeBy(1000);
    EXPECT_EQ(f.dismissed, 0);
    f.t.onNodeWithText("Transcript").assertDoesNotExist();
    EXPECT_EQ(f.t.composition().leavingCount(), 0u);
    f.open.setValue(true);
    f.t.advanceTimeBy(1000);
    f.t.onNodeWithTag("sheet").assertBoundsDp(resting);
    f.t.onNodeWithText("Close").performClick();
    f.t.advanceTimeBy(1000);
    EXPECT_EQ(f.dismissed, 1);
    EXPECT_TRUE(f.t.failures().empty()) << f.t.failureMessages();
  }
}

TEST(ModalBottomSheet, ATapInsideOrAShortDragKeepsItOpen) {
  SheetFixture f;
  f.show();
  const Rect sheet = f.t.onNodeWithTag("sheet").boundsDp();
  f.t.click({sheet.left + 20, sheet.bottom - 20});
  f.t.swipe({195, sheet.top + 10}, {195, sheet.top + 40});
  f.t.advanceTimeBy(1000);  // it springs back
  EXPECT_EQ(f.dismissed, 0);
  f.t.onNodeWithTag("sheet").assertBoundsDp(sheet);
  f.t.saveSnapshot("modal_bottom_sheet");
}

TEST(ModalPresentation, PresentsOverTheTopmostLayerUntilDismissed) {
  SheetFixture f;
  f.show();
  int picked = 0;
  const std::uint64_t id = f.t.composition().presentModal([&picked] {
    Box({.modifier = Modifier().fillMaxSize(), .contentAlignment = Alignment::Center()},
        [&] { Button([&picked] { ++picked; }, [] { Text("Pick"); }); });
  });
  f.t.waitForIdle();
  f.t.onNodeWithText("Pick").performClick();
  EXPECT_EQ(picked, 1);
  // Over the sheet: a tap where the sheet is reaches the presented content, not the sheet.
  f.t.click({20, 830});
  EXPECT_EQ(f.dismissed, 0);
  f.t.composition().dismissModal(id);
  f.t.waitForIdle();
  f.t.onNodeWithText("Pick").assertDoesNotExist();
  f.t.onNodeWithText("Transcript").assertExists();
}

TEST(Slider, ReportsEveryMoveAndOneFinishOnRelease) {
  UiTest t({.width = Dp(300), .height = Dp(100)});
  auto value = mutableStateOf(0.8f);
  std::vector<float> changes;
  int finished = 0;
  auto enabled = mutableStateOf(true);
  t.setContent([&] {
    Themed([&] {
      Slider(value.value(),
             [value, &changes](float v) mutable {
               changes.push_back(v);
               value.setValue(v);
             },
             {.modifier = Modifier().width(Dp(300)).testTag("slider"),
              .enabled = enabled.value(),
              .onValueChangeFinished = [&finished] { ++finished; }});
    });
  });
  auto slider = t.onNodeWithTag("slider");
  EXPECT_EQ(slider.config().role, Role::Slider);
  EXPECT_FLOAT_EQ(*slider.config().progress->current, 0.8f);
  // The thumb's centre runs from 10 dp to 290 dp.
  const float y = slider.boundsDp().top + 22;
  t.press({10 + 280 * 0.8f, y});
  t.moveTo({10 + 280 * 0.6f, y});
  t.moveTo({10 + 280 * 0.3f, y});
  EXPECT_EQ(finished, 0);
  t.release({10 + 280 * 0.3f, y});
  EXPECT_EQ(finished, 1);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_NEAR(changes.back(), 0.3f, 0.01f);
  EXPECT_NEAR(*slider.config().progress->current, 0.3f, 0.01f);
  // Beyond the ends the value stays within 0..1.
  t.swipe({150, y}, {-50, y});
  EXPECT_FLOAT_EQ(changes.back(), 0.0f);
  EXPECT_EQ(finished, 2);
  t.saveSnapshot("slider");

  enabled.setValue(false);
  t.waitForIdle();
  const auto before = changes.size();
  t.swipe({20, y}, {250, y});
  EXPECT_EQ(changes.size(), before);
  EXPECT_EQ(finished, 2);
  slider.assertIsNotEnabled();
}

TEST(Slider, IsMirroredRightToLeft) {
  UiTest t({.width = Dp(300), .height = Dp(100), .density = 1, .layoutDirection = LayoutDirection::Rtl});
  auto value = mutableStateOf(0.25f);
  t.setContent([&] {
    Themed([&] {
      Slider(value.value(), [value](float v) mutable { value.setValue(v); },
             {.modifier = Modifier().width(Dp(300)).testTag("slider")});
    });
  });
  const Rect b = t.onNodeWithTag("slider").boundsDp();
  const float y = (b.top + b.bottom) / 2;
  // The thumb at a quarter stands a quarter of the way from the right end; the active
  // track runs from it to the right end.
  const ImageBitmap f = t.render();
  const float thumb = 290 - 280 * 0.25f;
  const std::uint32_t activeColour = f.pixel(static_cast<int>(thumb), static_cast<int>(y));
  EXPECT_EQ(f.pixel(static_cast<int>(thumb + 40), static_cast<int>(y)), activeColour);
  EXPECT_NE(f.pixel(static_cast<int>(thumb - 40), static_cast<int>(y)), activeColour);
  // A press near the left end is near the top of the range; arrows follow the picture.
  t.press({10 + 280 * 0.1f, y});
  t.release({10 + 280 * 0.1f, y});
  EXPECT_NEAR(value.peek(), 0.9f, 0.01f);
  auto key = [&](Key k) {
    t.composition().input().key(KeyEvent{.key = k});
    t.waitForIdle();
  };
  key(Key::Tab);
  key(Key::Left);
  EXPECT_NEAR(value.peek(), 0.95f, 0.01f);
  key(Key::Right);
  key(Key::Right);
  EXPECT_NEAR(value.peek(), 0.85f, 0.01f);
  t.saveSnapshot("slider_rtl");
}

TEST(Slider, ShowsAnOutOfRangeValueAtItsNearestEnd) {
  UiTest t;
  for (float v : {-3.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()}) {
    t.setContent([v] { Slider(v, [](float) {}, {.modifier = Modifier().testTag("s")}); });
    const float shown = *t.onNodeWithTag("s").config().progress->current;
    EXPECT_FLOAT_EQ(shown, v > 1 ? 1.0f : 0.0f);
  }
}

TEST(FilterChip, ExactlyOneOfTwoChipsIsSelectedAndADisabledChipIgnoresTaps) {
  UiTest t;
  auto type = mutableStateOf(std::string("bug"));
  auto enabled = mutableStateOf(true);
  t.setContent([&] {
    Themed([&] {
      Row({.horizontalArrangement = Arrangement::spacedBy(Dp(8))}, [&] {
        for (const char* option : {"bug", "improvement"}) {
          key(std::string(option), [&] {
            FilterChip(type.value() == option, [type, option]() mutable { type.setValue(option); }, option,
                       {.enabled = enabled.value()});
          });
        }
      });
    });
  });
  t.onNodeWithText("bug").assertIsSelected();
  t.onNodeWithText("improvement").assertIsNotSelected();
  EXPECT_NEAR(t.onNodeWithText("bug").boundsDp().height(), 32, 0.5);
  t.onNodeWithText("improvement").performClick();
  t.onNodeWithText("improvement").assertIsSelected();
  t.onNodeWithText("bug").assertIsNotSelected();
  t.saveSnapshot("filter_chips");
  enabled.setValue(false);
  t.waitForIdle();
  t.onNodeWithText("bug").assertIsNotEnabled().performClick();
  EXPECT_EQ(type.peek(), "improvement");
}

// A stand-in for a platform surface: records what the host does with it.
struct Log {
  int made = 0, updates = 0, released = 0, destroyed = 0, draws = 0;
  std::string url;
};
class FakeSurface final : public NativeView {
 public:
  explicit FakeSurface(Log& log) : log_(log) { ++log_.made; }
  ~FakeSurface() override { ++log_.destroyed; }
  void draw(Canvas& canvas, const Rect& box) override {
    ++log_.draws;
    canvas.drawRect(box, Brush::solid(Color(0xFF3366CCu)));
  }
  std::string url;

 private:
  Log& log_;
};

TEST(NativeViewHost, MakesOnceUpdatesOnNewInputsReleasesOnLeaveAndStaysOutOfSemantics) {
  UiTest t;
  Log log;
  auto url = mutableStateOf(std::string("a.mp4"));
  auto shown = mutableStateOf(true);
  auto other = mutableStateOf(0);
  FakeSurface* surface = nullptr;
  t.setContent([&] {
    (void)other.value();
    if (!shown.value()) return;
    const std::string u = url.value();
    NativeViewHost<FakeSurface>(u, {.modifier = Modifier().size(Dp(100)).testTag("video"),
                                    .factory =
                                        [&log, &surface] {
                                          auto v = std::make_unique<FakeSurface>(log);
                                          surface = v.get();
                                          return v;
                                        },
                                    .update =
                                        [&log, u](FakeSurface& v) {
                                          ++log.updates;
                                          v.url = u;
                                        },
                                    .release = [&log](FakeSurface&) { ++log.released; }});
  });
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.updates, 1);
  EXPECT_EQ(surface->url, "a.mp4");
  t.render();
  EXPECT_EQ(log.draws, 1);
  t.onNodeWithTag("video").assertDoesNotExist();  // nothing for assistive technology

  other.setValue(1);  // recomposes with the same inputs
  t.waitForIdle();
  url.setValue("b.mp4");
  t.waitForIdle();
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.updates, 2);
  EXPECT_EQ(surface->url, "b.mp4");

  // A new frame from the platform asks the window for a draw.
  t.render();
  EXPECT_FALSE(t.composition().needsFrame());
  surface->invalidate();
  t.waitForIdle();
  EXPECT_TRUE(t.composition().needsFrame());
  t.saveSnapshot("native_view_host");

  shown.setValue(false);
  t.waitForIdle();
  EXPECT_EQ(log.released, 1);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
}

}  // namespace
}  // namespace talvora::ui
