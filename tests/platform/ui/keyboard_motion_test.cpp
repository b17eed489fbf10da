/*
 * Sends key, pointer, wheel and drag input to composed UIs and checks the resulting focus, clicks,
 * colours and scroll positions. The fixtures Controls, Sheet and List own a UiTest and the state
 * their content reads; a test builds one, sends input, lets the UI go idle or advances its clock,
 * then reads the outcome. Bounds, drags and sample points are in dp, while images, hover positions
 * and list offsets are in pixels, hence the factors of 3. Animated results need the clock moved by
 * advanceTimeBy; the reduced-motion runs expect the end state at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/layout/modal_layer.hpp"
#include "platform/ui/material/sheet_slider_chip.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

void Themed(bool dark, Content content) {
  MaterialTheme(dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
}

KeyEvent key(Key k, bool shift = false) { return {.key = k, .shift = shift}; }

// Scales a dp position and truncates it: at density 3, 1.5 dp gives pixel 4. The density must be
// the one the image was rendered at, and the point must lie inside the image.
Color at(const ImageBitmap& img, float density, Offset dp) {
  return Color(img.pixel(static_cast<int>(dp.x * density), static_cast<int>(dp.y * density)));
}
// Compares red, green and blue separately and ignores alpha; one channel off by tol or more fails.
// The default 0.04 is about 10 steps of 255, and tests pass a smaller tol where a faint overlay
// has to count as a change.
bool near(Color a, Color b, float tol = 0.04f) {
  return std::abs(a.red() - b.red()) < tol && std::abs(a.green() - b.green()) < tol &&
         std::abs(a.blue() - b.blue()) < tol;
}

// A row of controls in reading order: two buttons, a chip, a field and a card.
struct Controls {
  UiTest t;
  std::vector<std::string> clicked;
  // Holds the field's text outside the composition. The field's handler writes through a copy of
  // this handle and the test reads the result here, which works because copies share one value.
  MutableState<std::string> text = mutableStateOf(std::string());
  // A plain bool read while composing; changing it later notifies nothing, so set it before
  // show().
  bool dark = false;

  explicit Controls(UiTestOptions o = {}) : t(o) {}
  void show() {
    t.setContent([this] {
      Themed(dark, [&] {
        Column({.modifier = Modifier().padding(Dp(16)), .verticalArrangement = Arrangement::spacedBy(Dp(12))}, [&] {
          Row({.horizontalArrangement = Arrangement::spacedBy(Dp(8))}, [&] {
            Button([this] { clicked.push_back("one"); }, [] { Text("One"); });
            OutlinedButton([this] { clicked.push_back("two"); }, [] { Text("Two"); });
            Button([] {}, {.enabled = false}, [] { Text("Off"); });  // no stop: disabled
          });
          FilterChip(
              false, [this] { clicked.push_back("chip"); }, "Chip");
          OutlinedTextField(text.value(), [s = text](const std::string& v) mutable { s.setValue(v); },
                            {.modifier = Modifier().testTag("field"), .label = "Name"});
          Card({.modifier = Modifier().fillMaxWidth(), .onClick = [this] { clicked.push_back("card"); }},
               [] { Text("Card", {.modifier = Modifier().padding(Dp(16))}); });
        });
      });
    });
  }
  // Compares layout nodes. The field also counts as focused when text input has focus, a check
  // that names no particular field and is unambiguous here because the content has a single text
  // field.
  bool focused(const std::string& label) {
    auto n = label == "field" ? t.onNodeWithTag("field") : t.onNodeWithText(label);
    return t.composition().input().isFocused(n.node().layoutNode) ||
           (label == "field" && t.composition().input().hasTextInputFocus());
  }
  std::string focus() {
    // The disabled button is listed so that a wrong stop there is reported as Off, not as an empty
    // string.
    for (const char* l : {"One", "Two", "Off", "Chip", "field", "Card"})
      if (focused(l)) return l;
    return "";
  }
  void press(KeyEvent k) {
    t.composition().input().key(k);
    t.waitForIdle();
  }
};

TEST(Keyboard, TabMovesThroughTheControlsInReadingOrderAndEnterOrSpaceActivates) {
  Controls c;
  c.show();
  std::vector<std::string> order;
  // Six presses for five stops: Off is skipped and the last press wraps from Card back to One.
  for (int i = 0; i < 6; ++i) {
    c.press(key(Key::Tab));
    order.push_back(c.focus());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"One", "Two", "Chip", "field", "Card", "One"}));
  c.press(key(Key::Tab, true));
  EXPECT_EQ(c.focus(), "Card");
  c.press(key(Key::Enter));
  c.press(key(Key::Tab, true));
  c.press(key(Key::Tab, true));
  c.press(key(Key::Space));  // the chip
  EXPECT_EQ(c.clicked, (std::vector<std::string>{"card", "chip"}));
  // In the field, typing edits and Tab still moves on.
  c.press(key(Key::Tab));
  c.t.composition().input().text({TextInputEvent::Kind::Commit, "Ada", 0});
  c.press(key(Key::Space));  // a field takes the space as text, through text input, not as a click
  c.press(key(Key::Tab));
  // The Space key event added nothing, since the field's text arrives through text events; the
  // value therefore has no trailing space.
  EXPECT_EQ(c.text.peek(), "Ada");
  EXPECT_EQ(c.focus(), "Card");
}

TEST(Keyboard, InARightToLeftLayoutTabStartsAtTheRight) {
  Controls c({.layoutDirection = LayoutDirection::Rtl});
  c.show();
  c.press(key(Key::Tab));
  // One is composed first, so in a mirrored row it sits furthest right. The last check, that Two
  // lies to its left, proves that the row really was mirrored.
  const float one = c.t.onNodeWithText("One").boundsDp().left;
  EXPECT_EQ(c.focus(), "One");
  c.press(key(Key::Tab));
  EXPECT_EQ(c.focus(), "Two");
  EXPECT_LT(c.t.onNodeWithText("Two").boundsDp().left, one);
}

TEST(Keyboard, TabScrollsTheFocusedItemIntoViewInScrollingLists) {
  // A column that scrolls and a lazy list, each taller than the window; Tab runs down and
  // back up, and every focused button must be wholly inside its list's viewport.
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy list" : "scrolling column");
    // Six 60 dp buttons with 8 dp gaps fill the 400 dp height exactly (6 * 60 + 5 * 8), so Item 6,
    // spanning 408 to 468, is the first that needs scrolling.
    UiTest t({.width = Dp(300), .height = Dp(400), .density = 1});
    t.setContent([&] {
      Themed(false, [&] {
        auto button = [](int i) {
          Button([] {}, {.modifier = Modifier().height(Dp(60))}, [i] { Text("Item " + std::to_string(i)); });
        };
        if (lazy) {
          LazyColumn({.modifier = Modifier().fillMaxSize().testTag("list"), .spacing = Dp(8)},
                     [&](LazyListScope& s) { s.items(30, [&](int i) { button(i); }); });
        } else {
          auto& scroll = rememberScrollState();
          Column({.modifier = Modifier().fillMaxSize().verticalScroll(scroll).testTag("list"),
                  .verticalArrangement = Arrangement::spacedBy(Dp(8))},
                 [&] {
                   for (int i = 0; i < 30; ++i) button(i);
                 });
        }
      });
    });
    const Rect view = t.onNodeWithTag("list").boundsDp();
    auto expectFocusedInView = [&](int i) {
      const Rect b = t.onNodeWithText("Item " + std::to_string(i)).boundsDp();
      EXPECT_TRUE(t.composition().input().isFocused(t.onNodeWithText("Item " + std::to_string(i)).node().layoutNode))
          << i;
      EXPECT_GE(b.top, view.top - 0.5f) << i;
      EXPECT_LE(b.bottom, view.bottom + 0.5f) << i;
    };
    for (int i = 0; i < 12; ++i) {
      t.composition().input().key(key(Key::Tab));
      t.waitForIdle();
      expectFocusedInView(i);
    }
    // Item 11 has focus after the first loop, so one step back lands on Item 10.
    for (int i = 10; i >= 0; --i) {
      t.composition().input().key(key(Key::Tab, true));
      t.waitForIdle();
      expectFocusedInView(i);
    }
  }
}

TEST(Keyboard, TheFocusedControlShowsARingInBothThemesAndRightToLeft) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Controls c({.layoutDirection = variant == 2 ? LayoutDirection::Rtl : LayoutDirection::Ltr});
    c.dark = variant == 1;
    c.show();
    const Rect b = c.t.onNodeWithText("One").boundsDp();
    // A point 1.5 dp inside the left edge at half height, where the ring is drawn but the label is
    // not.
    const Offset edge{b.left + 1.5f, (b.top + b.bottom) / 2};
    const Color ring = (c.dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight()).secondary;
    // Without this check before Tab, a button whose resting colour was already close to the ring's
    // would pass the next one.
    EXPECT_FALSE(near(at(c.t.render(), 3, edge), ring));
    c.press(key(Key::Tab));
    EXPECT_TRUE(near(at(c.t.render(), 3, edge), ring));
    c.t.saveSnapshot(std::string("focus_ring_") + (variant == 0 ? "light" : variant == 1 ? "dark" : "rtl"));
  }
}

TEST(Pointer, HoverLaysAStateLayerOverAControlUntilThePointerLeaves) {
  Controls c;
  c.show();
  const Rect b = c.t.onNodeWithText("Card").boundsDp();
  const Offset spot{b.right - 10, (b.top + b.bottom) / 2};
  const Color rest = at(c.t.render(), 3, spot);
  // Hover input takes pixels, so the dp position is scaled here; at() does its own scaling.
  c.t.composition().input().pointerHover({spot.x * 3, spot.y * 3});
  const Color hovered = at(c.t.render(), 3, spot);
  EXPECT_FALSE(near(rest, hovered, 0.01f));
  EXPECT_TRUE(near(rest, hovered, 0.1f));  // a light layer, not a new colour
  c.t.composition().input().pointerExit();
  EXPECT_TRUE(near(at(c.t.render(), 3, spot), rest, 0.005f));
}

TEST(Slider, TheThumbShowsPressAndFocusAndArrowsStepTheValue) {
  UiTest t({.width = Dp(300), .height = Dp(100)});
  // Half of a 300 dp wide slider puts the thumb's centre at x = 150, which the press and sample
  // points below use.
  auto value = mutableStateOf(0.5f);
  int finished = 0;
  t.setContent([&] {
    Themed(false, [&] {
      Slider(value.value(), [value](float v) mutable { value.setValue(v); },
             {.modifier = Modifier().width(Dp(300)).testTag("slider"),
              .onValueChangeFinished = [&finished] { ++finished; }});
    });
  });
  const Rect b = t.onNodeWithTag("slider").boundsDp();
  const Offset halo{150, (b.top + b.bottom) / 2 + 16};  // below the thumb, inside its state layer
  const Color rest = at(t.render(), 3, halo);
  t.press({150, (b.top + b.bottom) / 2});
  EXPECT_FALSE(near(at(t.render(), 3, halo), rest, 0.01f));
  t.release({150, (b.top + b.bottom) / 2});
  // Returning to the resting colour also shows that the press left no focus layer behind, so the
  // change after Tab comes from keyboard focus alone.
  EXPECT_TRUE(near(at(t.render(), 3, halo), rest, 0.005f));
  t.composition().input().key(key(Key::Tab));
  t.waitForIdle();
  EXPECT_FALSE(near(at(t.render(), 3, halo), rest, 0.01f));
  t.composition().input().key(key(Key::Right));
  t.waitForIdle();
  EXPECT_NEAR(value.peek(), 0.55f, 0.01f);
  t.composition().input().key(key(Key::Home));
  t.waitForIdle();
  EXPECT_EQ(value.peek(), 0.0f);
  EXPECT_EQ(finished, 3);  // the press and each key
}

struct Sheet {
  UiTest t;
  MutableState<bool> open = mutableStateOf(true);
  int dismissed = 0;

  explicit Sheet(bool reduceMotion = false, bool dark = false, LayoutDirection dir = LayoutDirection::Ltr) {
    // The environment is set before the content so that the sheet's first composition already sees
    // the motion setting and the direction.
    Environment env = t.composition().environment();
    env.reduceMotion = reduceMotion;
    env.darkTheme = dark;
    env.layoutDirection = dir;
    t.setEnvironment(env);
    t.setContent([this, dark] {
      Themed(dark, [&] {
        Text("Behind");
        if (open.value()) {
          // Counts the request, then clears open so that the next composition leaves the sheet
          // out.
          ModalBottomSheet([this] { ++dismissed, open.setValue(false); }, {.modifier = Modifier().testTag("sheet")},
                           [&] {
                             Text("Settings", {.modifier = Modifier().padding(Dp(16))});
                             Slider(0.3f, [](float) {}, {.modifier = Modifier().padding(Dp(16))});
                             FilterChip(true, [] {}, "Narration", {.modifier = Modifier().padding(Dp(16))});
                           });
        }
      });
    });
  }
  float top() { return t.onNodeWithTag("sheet").boundsDp().top; }
  Color scrim() { return at(t.render(), 3, {195, 20}); }
};

TEST(Motion, TheSheetSlidesInWithItsScrimAndSpringsBackAfterAShortDrag) {
  Sheet s;
  EXPECT_GE(s.top(), 843);  // below the window before its first frame
  const Color clear = s.scrim();
  // Stops the slide part-way; the next 1000 ms let it finish. Over a light page a stronger scrim
  // means less red, hence the falling order checked below.
  s.t.advanceTimeBy(100);
  const float midway = s.top();
  const Color fading = s.scrim();
  s.t.advanceTimeBy(1000);
  const float rest = s.top();
  const Color dim = s.scrim();
  EXPECT_LT(rest, midway);
  EXPECT_LT(midway, 843);
  EXPECT_LT(dim.red(), fading.red());
  EXPECT_LT(fading.red(), clear.red());
  s.t.saveSnapshot("sheet_open_light");

  // A short, slow drag: the sheet follows and then springs back to rest over time.
  s.t.swipe({195, rest + 10}, {195, rest + 60}, 5, 500);
  // The sheet follows the full 50 dp of the drag, with no touch slop taken off as there is for the
  // list.
  EXPECT_NEAR(s.top(), rest + 50, 1);
  s.t.advanceTimeBy(50);
  EXPECT_GT(s.top(), rest + 1);
  s.t.advanceTimeBy(1000);
  EXPECT_NEAR(s.top(), rest, 0.5);
  // A quick flick lets it go: it slides out, then the caller is asked to stop showing it.
  s.t.swipe({195, rest + 10}, {195, rest + 40}, 3, 30);
  // This drag is shorter than the last, 30 dp against 50, but runs at 1000 dp/s against 100, so
  // speed decides. The dismiss call waits for the slide-out: 0 here, 1 once the clock has moved.
  EXPECT_EQ(s.dismissed, 0);
  s.t.advanceTimeBy(1000);
  EXPECT_EQ(s.dismissed, 1);
  EXPECT_TRUE(s.t.failures().empty()) << s.t.failureMessages();
}

TEST(Motion, EscapeDismissesTheTopmostSheetAndReducedMotionJumps) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    Sheet s(reduced);
    // The reduced case gets no time at all, so finding the top under 800 proves that the sheet was
    // in place from its first frame.
    if (!reduced) s.t.advanceTimeBy(1000);
    const float rest = s.top();
    EXPECT_LT(rest, 800);
    s.t.composition().input().key(key(Key::Escape));
    s.t.waitForIdle();
    EXPECT_EQ(s.dismissed, reduced ? 1 : 0);
    s.t.advanceTimeBy(1000);
    EXPECT_EQ(s.dismissed, 1);
    // Tab inside a shown sheet stays inside it.
    s.open.setValue(true);
    s.t.advanceTimeBy(1000);
    // Three presses go past the sheet's two controls, the slider and the chip, so focus has to
    // wrap.
    for (int i = 0; i < 3; ++i) s.t.composition().input().key(key(Key::Tab));
    s.t.waitForIdle();
    EXPECT_FALSE(s.t.composition().input().isFocused(s.t.onNodeWithText("Behind").node().layoutNode));
  }
}

TEST(Motion, SheetSnapshotsInBothThemesAndRightToLeft) {
  for (int variant = 0; variant < 2; ++variant) {
    Sheet s(false, variant == 0, variant == 1 ? LayoutDirection::Rtl : LayoutDirection::Ltr);
    s.t.advanceTimeBy(1000);
    s.t.composition().input().key(key(Key::Tab));
    s.t.waitForIdle();
    s.t.saveSnapshot(variant == 0 ? "sheet_open_dark_focus" : "sheet_open_rtl_focus");
  }
}

struct List {
  UiTest t;
  LazyListState* state = nullptr;
  explicit List(bool reduceMotion = false) {
    Environment env = t.composition().environment();
    env.reduceMotion = reduceMotion;
    t.setEnvironment(env);
    t.setContent([this] {
      state = &rememberLazyListState();
      LazyColumn({.modifier = Modifier().fillMaxSize().testTag("list"), .state = state}, [](LazyListScope& s) {
        // 500 rows make 25,000 dp, far more than the test scrolls, so the list's end cuts no
        // distance short.
        s.items(500, [](int i) { Text("Row " + std::to_string(i), {.modifier = Modifier().height(Dp(50))}); });
      });
    });
  }
  // Total scroll in pixels. Rows have no spacing and are 50 dp, or 150 px, high, so index 5 with
  // offset 126 gives 876.
  float position() {
    return static_cast<float>(state->firstVisibleItemIndex()) * 150 + state->firstVisibleItemScrollOffset();
  }
};

TEST(Motion, AListFlingsOnWithTheDragsSpeedAndTheWheelGlides) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    List l(reduced);
    // 300 dp in 100 ms: 3,000 dp/s upwards.
    l.t.swipe({195, 600}, {195, 300}, 10, 100);
    const float released = l.position();
    EXPECT_NEAR(released, 300 * 3 - 8 * 3, 30);  // the drag itself, less the touch slop
    l.t.advanceTimeBy(2000);
    if (reduced) {
      EXPECT_EQ(l.position(), released);
    } else {
      // About velocity / friction further: 3,000 dp/s / 4.2 ≈ 700 dp.
      EXPECT_GT(l.position() - released, 500 * 3);
      EXPECT_LT(l.position() - released, 900 * 3);
    }
    // A held drag that stops before letting go does not fling.
    const float before = l.position();
    l.t.press({195, 600});
    for (int i = 1; i <= 5; ++i) l.t.moveTo({195, 600 - 20.0f * i});
    // Holding still for 300 ms lets the drag's speed die away before the release. Moves of 100 dp
    // less 8 dp of slop leave 92 dp, or 276 px.
    l.t.advanceTimeBy(300);
    l.t.release({195, 500});
    l.t.advanceTimeBy(1000);
    EXPECT_NEAR(l.position() - before, (100 - 8) * 3, 30);

    const float wheelFrom = l.position();
    l.t.wheel({195, 400}, {0, 100});
    const float atOnce = l.position() - wheelFrom;
    l.t.advanceTimeBy(32);
    const float soon = l.position() - wheelFrom;
    l.t.advanceTimeBy(1000);
    EXPECT_FLOAT_EQ(l.position() - wheelFrom, 300);
    if (reduced) {
      EXPECT_FLOAT_EQ(atOnce, 300);
    } else {
      // The glide has not moved yet when the wheel event returns; 32 ms later it is under way but
      // not done.
      EXPECT_EQ(atOnce, 0);
      EXPECT_GT(soon, 0);
      EXPECT_LT(soon, 300);
    }
    EXPECT_TRUE(l.t.failures().empty()) << l.t.failureMessages();
  }
}

}  // namespace
}  // namespace talvora::ui
