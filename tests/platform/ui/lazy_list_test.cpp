/*
 * Checks that lazy lists compose just the items near the viewport, place them correctly, and hold
 * their position when the data changes. Most column tests share ListFixture: set its fields, call
 * show(), then scroll or change the data and read bounds, the list state and the composition
 * count. Other tests build their own content to control keys, mixed item ranges or sideways
 * layout. Wheel scrolls glide, so the clock has to advance before positions are read, and several
 * tests end by checking that the UiTest recorded no failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

struct Row50 {
  int id;
  std::string label;
  bool operator==(const Row50&) const = default;
};

// Half open: rows(100, 200) gives ids 100 to 199, so adjoining ranges join without repeating a
// key.
std::vector<Row50> rows(int from, int to) {
  std::vector<Row50> out;
  for (int i = from; i < to; ++i) out.push_back({i, "Row " + std::to_string(i)});
  return out;
}

// A list of 50 dp rows in a 390 x 844 dp window; counts the items composed per pass.
struct ListFixture {
  UiTest t;
  MutableState<std::vector<Row50>> data = mutableStateOf(rows(0, 1000));
  // Points to state remembered by the composition; null until show() has composed the content.
  LazyListState* state = nullptr;
  int composed = 0;
  // This and the fields below are plain values read while composing, so set them before show().
  int initialIndex = 0;
  PaddingValues padding;
  Dp spacing{0};
  Modifier size = Modifier().fillMaxSize();

  void show() {
    t.setContent([this] {
      auto& s = rememberLazyListState(initialIndex);
      state = &s;
      // Starting again at each run makes this the count for the latest pass. The limits checked
      // after several scrolls, such as 19, would fail on a running total.
      composed = 0;
      // Reading the state here ties the content to it, so a later setValue or update composes the
      // list again.
      const std::vector<Row50>& items = data.value();
      LazyColumn({.modifier = size.testTag("list"), .state = &s, .contentPadding = padding, .spacing = spacing},
                 [&](LazyListScope& scope) {
                   scope.items(
                       items, [](const Row50& r) { return r.id; },
                       [this](const Row50& r) {
                         ++composed;
                         Text(r.label, {.modifier = Modifier().fillMaxWidth().height(Dp(50))});
                       });
                 });
    });
    t.waitForIdle();
  }
};

TEST(LazyColumn, ComposesOnlyTheItemsOnScreenAndScrollingBringsTheNextOnes) {
  ListFixture f;
  f.show();
  f.t.onNodeWithText("Row 0").assertExists();
  f.t.onNodeWithText("Row 16").assertExists();  // 844 / 50: rows 0..16 reach into the window
  f.t.onNodeWithText("Row 17").assertDoesNotExist();
  EXPECT_LE(f.composed, 18);

  f.t.onNodeWithTag("list").performScrollBy({0, 500});
  f.t.advanceTimeBy(1000);  // the wheel glides
  f.t.onNodeWithText("Row 0").assertDoesNotExist();
  f.t.onNodeWithText("Row 10").assertBoundsDp({0, 0, 390, 50});
  EXPECT_EQ(f.state->firstVisibleItemIndex(), 10);
  EXPECT_LE(f.composed, 19);

  f.t.onNodeWithTag("list").swipeUp();
  EXPECT_GT(f.state->firstVisibleItemIndex(), 10);
  EXPECT_LE(f.composed, 19);
  // Far more than the content's length, to check that scrolling stops at the first row.
  f.t.onNodeWithTag("list").performScrollBy({0, -100000});
  f.t.advanceTimeBy(1000);  // the wheel glides
  f.t.onNodeWithText("Row 0").assertBoundsDp({0, 0, 390, 50});
  EXPECT_FALSE(f.state->canScrollBackward());
  EXPECT_TRUE(f.t.failures().empty()) << f.t.failureMessages();
}

TEST(LazyColumn, ContentPaddingAndSpacingPlaceTheItems) {
  ListFixture f;
  f.padding = {Dp(16), Dp(16), Dp(16), Dp(16)};
  f.spacing = Dp(10);
  f.data.setValue(rows(0, 3));
  f.size = Modifier().fillMaxWidth();
  f.show();
  // The rows get 390 - 2 * 16 = 358 dp of width, and Row 1 starts at 16 + 50 + 10 = 76.
  f.t.onNodeWithText("Row 0").assertBoundsDp({16, 16, 374, 66});
  f.t.onNodeWithText("Row 1").assertBoundsDp({16, 76, 374, 126});
  // A short list takes only its content's height.
  f.t.onNodeWithTag("list").assertBoundsDp({0, 0, 390, 16 + 3 * 50 + 2 * 10 + 16});
  f.t.saveSnapshot("lazy_column_padding");
}

TEST(LazyColumn, SettlesWhenTheNextItemWouldStartInsideTheSpacingAfterTheViewport) {
  // Two rows end at 120 of 130 dp; a third would start at 140, out of view: no gap to fill.
  ListFixture f;
  f.spacing = Dp(20);
  f.size = Modifier().fillMaxWidth().height(Dp(130));
  f.show();
  EXPECT_EQ(f.composed, 2);
  f.t.onNodeWithText("Row 1").assertBoundsDp({0, 70, 390, 120});
  // Wherever a scroll stops, the list settles with what it shows.
  for (int i = 0; i < 20; ++i) {
    // One row and its spacing take 70 dp, or 210 px, so each step moves on by one row. Steps from
    // an even index add 7 px, so the stopping offset grows from 7 to 70 px and the list settles at
    // many alignments. At 70 px, about 23 dp, a third row starts at 117 of 130 dp, hence the limit
    // of 3.
    f.state->scrollBy(f.state->firstVisibleItemIndex() % 2 ? 3 * 70 : 3 * 70 + 7);
    f.t.waitForIdle();
    EXPECT_LE(f.composed, 3);
  }
}

TEST(LazyColumn, StartsAtTheInitialIndexAndStopsAtTheEnd) {
  struct Case {
    int count, initial;
    const char* topRow;
    float top;
  };
  // 844 dp shows 16.88 rows: an index near the end is pulled back so that the last row ends at the bottom.
  for (const Case& c : {Case{1000, 500, "Row 500", 0}, Case{20, 19, "Row 3", -6}, Case{20, 5000, "Row 3", -6},
                        Case{5, 3, "Row 0", 0}}) {
    SCOPED_TRACE(c.initial);
    ListFixture f;
    f.data.setValue(rows(0, c.count));
    f.initialIndex = c.initial;
    f.show();
    EXPECT_NEAR(f.t.onNodeWithText(c.topRow).boundsDp().top, c.top, 0.5);
    EXPECT_TRUE(f.t.failures().empty()) << f.t.failureMessages();
  }
}

TEST(LazyColumn, AppendingOrInsertingBeforeKeepsWhatIsOnScreen) {
  ListFixture f;
  f.data.setValue(rows(100, 200));
  f.show();
  f.t.onNodeWithTag("list").performScrollBy({0, 1010});
  f.t.advanceTimeBy(1000);  // the wheel glides
  // 1010 dp is 20 rows and 10 dp, so Row 120, the 21st in the data, is cut by 10 dp at the top.
  const Rect before = f.t.onNodeWithText("Row 120").boundsDp();
  EXPECT_NEAR(before.top, -10, 0.5);

  f.data.update([](std::vector<Row50> v) {
    auto more = rows(200, 260);
    v.insert(v.end(), more.begin(), more.end());
    return v;
  });
  f.t.waitForIdle();
  f.t.onNodeWithText("Row 120").assertBoundsDp(before);

  f.data.update([](std::vector<Row50> v) {
    auto early = rows(0, 100);
    v.insert(v.begin(), early.begin(), early.end());
    return v;
  });
  f.t.waitForIdle();
  f.t.onNodeWithText("Row 120").assertBoundsDp(before);
  // A hundred rows went in ahead, so the index rises from 20 to 120 while the screen stays the
  // same: the list holds on to the first visible row by its key, not by its index.
  EXPECT_EQ(f.state->firstVisibleItemIndex(), 120);
  f.t.saveSnapshot("lazy_column_after_insert");
}

TEST(LazyColumn, DuplicateKeysNeverCrashAndEveryRowShows) {
  UiTest t;
  auto data = mutableStateOf(std::vector<Row50>{{1, "a"}, {1, "b"}, {2, "c"}, {2, "d"}, {2, "e"}});
  t.setContent([&] {
    const auto& items = data.value();
    LazyColumn({.modifier = Modifier().fillMaxSize()}, [&](LazyListScope& scope) {
      scope.items(
          items, [](const Row50& r) { return r.id; },
          [](const Row50& r) {
            // State remembered per row makes each one need a place of its own even where keys
            // repeat; the 0 after each label shows that it got one.
            auto& taps = remember([] { return mutableStateOf(0); });
            Text(r.label + std::to_string(taps.value()), {.modifier = Modifier().height(Dp(40))});
          });
    });
  });
  for (const char* s : {"a0", "b0", "c0", "d0", "e0"}) t.onNodeWithText(s).assertExists();
  // Reorders the rows and drops one while both keys stay duplicated, so the old rows cannot be
  // matched by key alone.
  data.setValue({{2, "e"}, {1, "a"}, {2, "c"}, {1, "b"}});
  t.waitForIdle();
  for (const char* s : {"e0", "a0", "c0", "b0"}) t.onNodeWithText(s).assertExists();
  EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
}

// However long the list, a pass asks only the items it lays out for keys and content.
TEST(LazyColumn, AsksOnlyTheItemsLaidOutForTheirKeysAndContent) {
  UiTest t;
  LazyListState* state = nullptr;
  int keys = 0, composed = 0;
  t.setContent([&] {
    auto& s = rememberLazyListState();
    state = &s;
    // Reset together at each run, so that the limits below hold for one pass and not for the whole
    // test.
    keys = composed = 0;
    LazyColumn({.modifier = Modifier().fillMaxSize(), .state = &s}, [&](LazyListScope& scope) {
      scope.item([&] { Text("Head", {.modifier = Modifier().height(Dp(50))}); });
      scope.items(
          1'000'000,
          [&](int i) {
            ++keys;
            return i;
          },
          [&](int i) {
            ++composed;
            Text("Row " + std::to_string(i), {.modifier = Modifier().height(Dp(50))});
          });
      scope.item("tail", [&] { Text("Tail", {.modifier = Modifier().height(Dp(50))}); });
    });
  });
  t.waitForIdle();
  t.onNodeWithText("Head").assertExists();
  t.onNodeWithText("Row 15").assertExists();
  EXPECT_LE(composed, 20);
  // Allows about two key lookups for each row composed, whatever the length of the range.
  EXPECT_LE(keys, 2 * composed);
  // Far on, by index and by scrolling: the items there, each from its own range.
  state->scrollToItem(999'990);
  t.waitForIdle();
  // The head takes index 0, so index 999,990 is Row 999989. It and the items after it are 12
  // items, or 600 dp, too few to fill the window, so the list is pulled back and the row is not at
  // the top.
  t.onNodeWithText("Row 999989").assertExists();
  t.onNodeWithText("Tail").assertExists();
  EXPECT_LE(keys, 40);
  state->scrollToItem(500'000);
  t.waitForIdle();
  // In mid-list there is enough content below, so the requested item lands exactly at the top.
  EXPECT_NEAR(t.onNodeWithText("Row 499999").boundsDp().top, 0, 0.5);
  EXPECT_LE(keys, 40);
  EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
}

TEST(LazyRow, LaysItemsOutSidewaysAndScrollsWithASwipe) {
  UiTest t({.width = Dp(300), .height = Dp(200)});
  LazyListState* state = nullptr;
  t.setContent([&] {
    auto& s = rememberLazyListState();
    state = &s;
    LazyRow({.modifier = Modifier().fillMaxWidth().testTag("row"),
             .state = &s,
             .contentPadding = {Dp(8), Dp(0), Dp(8), Dp(0)},
             .spacing = Dp(4)},
            [&](LazyListScope& scope) {
              scope.items(50,
                          [](int i) { Text("C" + std::to_string(i), {.modifier = Modifier().size(Dp(60), Dp(40))}); });
            });
  });
  t.onNodeWithText("C0").assertBoundsDp({8, 0, 68, 40});
  t.onNodeWithText("C1").assertBoundsDp({72, 0, 132, 40});
  // Items start 64 dp apart, so C4 starts at 264 and C5 would start at 328, outside the 300 dp
  // window.
  t.onNodeWithText("C5").assertDoesNotExist();
  t.onNodeWithTag("row").swipeLeft();
  EXPECT_GT(state->firstVisibleItemIndex(), 0);
  t.onNodeWithText("C0").assertDoesNotExist();
  EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
}

TEST(LazyRow, RunsFromTheRightEdgeInRightToLeftLayouts) {
  UiTestOptions o;
  o.width = Dp(300);
  o.height = Dp(200);
  o.layoutDirection = LayoutDirection::Rtl;
  UiTest t(o);
  LazyListState* state = nullptr;
  t.setContent([&] {
    auto& s = rememberLazyListState();
    state = &s;
    LazyRow({.modifier = Modifier().fillMaxWidth().testTag("row"),
             .state = &s,
             .contentPadding = {Dp(8), Dp(0), Dp(16), Dp(0)},
             .spacing = Dp(4)},
            [&](LazyListScope& scope) {
              scope.items(50,
                          [](int i) { Text("C" + std::to_string(i), {.modifier = Modifier().size(Dp(60), Dp(40))}); });
            });
  });
  // The start padding (8 dp) is on the right.
  t.onNodeWithText("C0").assertBoundsDp({232, 0, 292, 40});
  // C0 ends at 300 - 8 = 292 and C1 lies 4 dp to its left. The end padding of 16 differs on
  // purpose from the start padding: swapped sides would put C0 at 224.
  t.onNodeWithText("C1").assertBoundsDp({168, 0, 228, 40});
  // Forward is a swipe to the right.
  t.onNodeWithTag("row").swipeRight();
  EXPECT_GT(state->firstVisibleItemIndex(), 0);
  EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
}

}  // namespace
}  // namespace talvora::ui
