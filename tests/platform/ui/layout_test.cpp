/*
 * Composes small trees of tagged boxes and compares their measured bounds with positions worked
 * out by hand. Most tests follow one path: set the options, compose, then look a box up by its tag
 * and check its rectangle in dp as left, top, right, bottom. The table-driven tests build a new
 * UiTest for each case, so no layout state carries over. Default windows are 390 x 844 dp, which
 * the constraint and inset tests rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

// Passes the caller's source location on to Box, so that calls on different lines count as
// different call sites instead of sharing this one. The tag ends the modifier chain, so the bounds
// found by it leave out padding set in m.
void Tagged(const std::string& tag, Modifier m, std::source_location loc = std::source_location::current()) {
  Box(m.testTag(tag), {}, loc);
}

struct ArrangementCase {
  const char* name;
  Arrangement arrangement;
  LayoutDirection direction;
  // Expected left edges in dp, in the order the children are composed, not from left to right;
  // needs one entry per child.
  std::vector<float> lefts;
};

TEST(Layout, RowArrangementsPlaceChildrenInBothDirections) {
  // Three 10 dp children in 100 dp leave 70 dp free. Space-around gives each child 70 / 3 = 23.33,
  // half of it on either side, so the first starts at 11.67; space-evenly makes four gaps of 17.5.
  const std::vector<ArrangementCase> cases = {
      {"start", Arrangement::Start(), LayoutDirection::Ltr, {0, 10, 20}},
      {"end", Arrangement::End(), LayoutDirection::Ltr, {70, 80, 90}},
      {"center", Arrangement::Center(), LayoutDirection::Ltr, {35, 45, 55}},
      {"space-between", Arrangement::SpaceBetween(), LayoutDirection::Ltr, {0, 45, 90}},
      {"space-around", Arrangement::SpaceAround(), LayoutDirection::Ltr, {11.67f, 45, 78.33f}},
      {"space-evenly", Arrangement::SpaceEvenly(), LayoutDirection::Ltr, {17.5f, 45, 72.5f}},
      {"spaced-by", Arrangement::spacedBy(5_dp), LayoutDirection::Ltr, {0, 15, 30}},
      {"start rtl", Arrangement::Start(), LayoutDirection::Rtl, {90, 80, 70}},
      {"space-between rtl", Arrangement::SpaceBetween(), LayoutDirection::Rtl, {90, 45, 0}},
      {"spaced-by rtl", Arrangement::spacedBy(5_dp), LayoutDirection::Rtl, {90, 75, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiTestOptions o;
    o.layoutDirection = c.direction;
    UiTest t(o);
    t.setContent([&] {
      Row({.modifier = Modifier().width(100_dp), .horizontalArrangement = c.arrangement}, [&] {
        // The three children come from one call site, so key() tells them apart.
        for (int i = 0; i < 3; ++i) key(i, [&] { Tagged("c" + std::to_string(i), Modifier().size(10_dp)); });
      });
    });
    for (int i = 0; i < 3; ++i) {
      // The slack covers rounding to whole pixels: 17.5 dp is 52.5 px at density 3.
      EXPECT_NEAR(t.onNodeWithTag("c" + std::to_string(i)).boundsDp().left, c.lefts[i], 0.4f) << i;
    }
  }
}

TEST(Layout, ColumnAlignsChildrenAndRtlMirrorsStart) {
  for (auto dir : {LayoutDirection::Ltr, LayoutDirection::Rtl}) {
    UiTestOptions o;
    o.layoutDirection = dir;
    UiTest t(o);
    t.setContent([&] {
      // The children are 10 + 10 + 20 = 40 dp high, so bottom arrangement starts the first at 160.
      Column({.modifier = Modifier().size(100_dp, 200_dp),
              .verticalArrangement = Arrangement::Bottom(),
              .horizontalAlignment = HorizontalAlignment::Start()},
             [&] {
               Tagged("start", Modifier().size(10_dp));
               Tagged("center", Modifier().size(10_dp).align(HorizontalAlignment::CenterHorizontally()));
               Tagged("end", Modifier().size(20_dp).align(HorizontalAlignment::End()));
             });
    });
    const bool rtl = dir == LayoutDirection::Rtl;
    t.onNodeWithTag("start").assertBoundsDp(rtl ? Rect{90, 160, 100, 170} : Rect{0, 160, 10, 170});
    t.onNodeWithTag("center").assertBoundsDp({45, 170, 55, 180});
    t.onNodeWithTag("end").assertBoundsDp(rtl ? Rect{0, 180, 20, 200} : Rect{80, 180, 100, 200});
  }
}

TEST(Layout, WeightsShareWhatIsLeftAndFillFalseMayStaySmaller) {
  UiTest t;
  t.setContent([&] {
    Row(Modifier().width(300_dp).height(40_dp), [&] {
      Tagged("fixed", Modifier().width(60_dp).height(10_dp));
      // The fixed child leaves 240 dp for weights adding up to 4, or 60 dp per unit. The loose
      // child may use 60 but takes 20, and the 40 dp it leaves stay empty instead of going to the
      // others.
      Tagged("one", Modifier().weight(1).height(10_dp));
      Tagged("two", Modifier().weight(2).height(10_dp));
      Tagged("loose", Modifier().weight(1, false).width(20_dp).height(10_dp));
    });
  });
  t.onNodeWithTag("fixed").assertBoundsDp({0, 0, 60, 10});
  t.onNodeWithTag("one").assertBoundsDp({60, 0, 120, 10});
  t.onNodeWithTag("two").assertBoundsDp({120, 0, 240, 10});
  t.onNodeWithTag("loose").assertBoundsDp({240, 0, 260, 10});
}

TEST(Layout, BiasAndBoxAlignmentsPlaceInsideTheBox) {
  UiTest t;
  t.setContent([&] {
    Box({.modifier = Modifier().size(100_dp), .contentAlignment = Alignment::BottomEnd()}, [&] {
      Tagged("corner", Modifier().size(10_dp));
      // A bias runs from -1 to 1 across the free space. With 80 dp free, -0.5 gives 80 * 0.5 / 2 =
      // 20 and 0.5 gives 80 * 1.5 / 2 = 60.
      Tagged("bias", Modifier().size(20_dp).align(BiasAlignment(-0.5f, 0.5f)));
      Tagged("top", Modifier().size(10_dp).align(Alignment::TopCenter()));
    });
  });
  t.onNodeWithTag("corner").assertBoundsDp({90, 90, 100, 100});
  t.onNodeWithTag("bias").assertBoundsDp({20, 60, 40, 80});
  t.onNodeWithTag("top").assertBoundsDp({45, 0, 55, 10});
}

struct ModifierCase {
  const char* name;
  Modifier modifier;
  Rect expected;
};

TEST(Layout, ModifiersApplyInChainOrder) {
  // Expected bounds are those of a child that fills whatever the modifier leaves, inside a 200 x
  // 300 dp box. An earlier modifier limits the later ones: size(30) fixes the constraints, so
  // size(50) after it still gives 30, and a 10 dp child wrapped in 40 dp is centred at 15.
  const std::vector<ModifierCase> cases = {
      {"padding then size", Modifier().padding(10_dp).size(20_dp), {10, 10, 30, 30}},
      {"per side padding", Modifier().padding(PaddingValues{.start = 5_dp, .top = 7_dp}).size(20_dp), {5, 7, 25, 27}},
      {"horizontal and vertical", Modifier().padding(4_dp, 8_dp).size(10_dp), {4, 8, 14, 18}},
      {"fill width fraction", Modifier().fillMaxWidth(0.5f).height(10_dp), {0, 0, 100, 10}},
      {"fill size fraction", Modifier().fillMaxSize(0.25f), {0, 0, 50, 75}},
      {"width in caps fill", Modifier().widthIn(kUnspecifiedDp, 80_dp).fillMaxWidth().height(5_dp), {0, 0, 80, 5}},
      {"height in limits", Modifier().heightIn(30_dp, 40_dp).width(10_dp), {0, 0, 10, 40}},
      {"size wins over later size", Modifier().size(30_dp).size(50_dp), {0, 0, 30, 30}},
      {"absolute offset", Modifier().absoluteOffset(15_dp, -5_dp).size(10_dp), {15, -5, 25, 5}},
      {"wrap content centres", Modifier().size(40_dp).wrapContentSize().size(10_dp), {15, 15, 25, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiTest t;
    t.setContent([&] {
      Box(Modifier().size(200_dp, 300_dp),
          [&] { Box(c.modifier, [&] { Tagged("inner", Modifier().fillMaxSize()); }); });
    });
    t.onNodeWithTag("inner").assertBoundsDp(c.expected);
  }
}

TEST(Layout, PaddingFollowsTheLayoutDirectionAndAbsoluteOffsetDoesNot) {
  UiTestOptions o;
  o.layoutDirection = LayoutDirection::Rtl;
  UiTest t(o);
  t.setContent([&] {
    Box(Modifier().size(100_dp), [&] {
      Tagged("padded", Modifier().padding(PaddingValues{.start = 10_dp}).fillMaxWidth().height(5_dp));
      Tagged("moved", Modifier().absoluteOffset(10_dp, 0_dp).size(5_dp));
      Tagged("offset", Modifier().offset(10_dp, 0_dp).size(5_dp));
    });
  });
  t.onNodeWithTag("padded").assertBoundsDp({0, 0, 90, 5});
  // Start is the right edge: the box places both there, then one moves right, one left.
  t.onNodeWithTag("moved").assertBoundsDp({105, 0, 110, 5});
  // Both 5 dp boxes start at 95 to 100. The absolute one moves out past the box's edge to 105,
  // while this one is mirrored and moves to 85.
  t.onNodeWithTag("offset").assertBoundsDp({85, 0, 90, 5});
}

TEST(Layout, BoxWithConstraintsComposesFromItsOwnConstraints) {
  UiTest t;
  t.setContent([&] {
    Column(Modifier().fillMaxSize(), [&] {
      Tagged("top", Modifier().height(44_dp).fillMaxWidth());
      BoxWithConstraints(Modifier().fillMaxWidth().weight(1), [&](const BoxWithConstraintsScope& s) {
        // The column leaves 844 - 44 = 800 dp, so the cap is 480 dp high and ends at 524.
        Tagged("cap", Modifier().fillMaxWidth().height(s.maxHeight * 0.6f));
        Box(Modifier().semantics(
            [&](SemanticsConfiguration& c) { c.text = {std::to_string(static_cast<int>(s.maxHeight.value))}; }));
      });
    });
  });
  t.onNodeWithText("800").assertExists();
  t.onNodeWithTag("cap").assertBoundsDp({0, 44, 390, 524});
}

TEST(Layout, SafeDrawingAndKeyboardInsetsPadTheChosenSides) {
  UiTestOptions o;
  o.insets.systemBars = Insets{0_dp, 47_dp, 0_dp, 34_dp};
  o.insets.displayCutout = Insets{44_dp, 0_dp, 0_dp, 0_dp};
  UiTest t(o);
  t.setContent([&] {
    // Pads the top and bottom alone, so the left cutout is still there for the child to handle: 44
    // + 16 = 60.
    Column(Modifier().fillMaxSize().safeDrawingPadding(WindowInsetsSides::vertical()), [&] {
      Tagged("sides", Modifier()
                          .safeDrawingPadding(WindowInsetsSides::horizontal())
                          .padding(16_dp, 0_dp)
                          .fillMaxWidth()
                          .height(10_dp));
      Spacer(Modifier().weight(1));
      Tagged("bottom", Modifier().imePadding().fillMaxWidth().height(10_dp));
    });
  });
  t.onNodeWithTag("sides").assertBoundsDp({60, 47, 374, 57});
  t.onNodeWithTag("bottom").assertBoundsDp({0, 800, 390, 810});
  // The keyboard's 300 dp replace the 34 dp system bar instead of adding to it, so the bottom edge
  // moves from 810 to 844 - 300 = 544.
  WindowInsets withKeyboard = o.insets;
  withKeyboard.ime = Insets{0_dp, 0_dp, 0_dp, 300_dp};
  t.setInsets(withKeyboard);
  // The column's safe-drawing padding already lifts it above the keyboard; the inner
  // keyboard padding does not lift it a second time.
  t.onNodeWithTag("bottom").assertBoundsDp({0, 534, 390, 544});
}

}  // namespace
}  // namespace talvora::ui
