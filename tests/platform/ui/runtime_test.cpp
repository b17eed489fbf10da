/*
 * Checks how a composition keeps, renews and drops its state. The tests set content that reads
 * observable states, change a state, let the UiTest become idle and then look for the labels that
 * the new pass made. Counters in the content show how often a pass or an initializer ran. What is
 * seen after a change counts only once waitForIdle has let the recomposition run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/async/state_flow.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/runtime/collect_as_state.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

// A node that says its text, for finding it and reading values back.
void Label(const std::string& text, std::source_location loc = std::source_location::current()) {
  // The default argument gives the position of Label's caller, and passing it on makes the Box
  // count as placed there, not at this one line.
  Box(Modifier().size(10_dp).semantics([&](SemanticsConfiguration& s) { s.text = {text}; }), {}, loc);
}

TEST(Runtime, RememberedStateSurvivesRecompositionAndLeavesWithItsBranch) {
  UiTest t;
  auto show = mutableStateOf(true);
  // Its value is read in the content but not shown, so setting it causes a recomposition and
  // nothing else.
  auto tick = mutableStateOf(0);
  std::vector<int*> seen;
  t.setContent([&] {
    (void)tick.value();
    if (show.value()) {
      auto& counter = remember([] { return mutableStateOf(0); });
      Label("count " + std::to_string(counter.value()));
      // The handler holds a copy of the state object, yet its updates reach the label, as both
      // copies refer to one value.
      Box(Modifier().size(20_dp).testTag("inc").clickable(
          [counter]() mutable { counter.update([](int v) { return v + 1; }); }));
    } else {
      Label("other branch");
    }
  });
  t.onNodeWithTag("inc").performClick().performClick();
  t.onNodeWithText("count 2").assertExists();
  tick.setValue(1);  // an unrelated recomposition keeps it
  t.waitForIdle();
  t.onNodeWithText("count 2").assertExists();
  show.setValue(false);
  t.waitForIdle();
  t.onNodeWithText("other branch").assertExists();
  show.setValue(true);
  t.waitForIdle();
  // Leaving the branch dropped the remembered counter, so it starts again at 0 and not at 2.
  t.onNodeWithText("count 0").assertExists();
}

TEST(Runtime, KeyedGroupsKeepStateWithTheirKeyWhenItemsMove) {
  UiTest t;
  auto items = mutableStateOf(std::vector<std::string>{"a", "b", "c"});
  int made = 0;
  t.setContent([&] {
    for (const auto& item : items.value()) {
      key(item, [&] {
        // The first pass stamps a, b and c with 1, 2 and 3. After the move a fourth stamp would
        // mean that state was tied to the position and not to the key.
        auto& stamp = remember([&] { return ++made; });
        Label(item + "=" + std::to_string(stamp));
      });
    }
  });
  items.setValue({"c", "a"});
  t.waitForIdle();
  t.onNodeWithText("c=3").assertExists();
  t.onNodeWithText("a=1").assertExists();
  t.onNodeWithText("b=2").assertDoesNotExist();
  EXPECT_EQ(made, 3);
}

TEST(Runtime, RepeatedCallsOfOneSiteAreTakenInOrder) {
  UiTest t;
  auto n = mutableStateOf(2);
  t.setContent([&] {
    for (int i = 0; i < n.value(); ++i) {
      // Without a key the calls are matched by their order: the first two keep 0 and 10, and only
      // the third, new in the second pass, runs its initializer and gets 20.
      auto& v = remember([i] { return i * 10; });
      Label("v" + std::to_string(v));
    }
  });
  n.setValue(3);
  t.waitForIdle();
  for (const char* s : {"v0", "v10", "v20"}) t.onNodeWithText(s).assertExists();
}

TEST(Runtime, KeyedRememberIsMadeAgainWhenTheKeyChanges) {
  UiTest t;
  auto k = mutableStateOf(std::string("x"));
  auto other = mutableStateOf(0);
  int made = 0;
  t.setContent([&] {
    (void)other.value();
    // The initializer runs again only when k differs from the last pass; the recomposition caused
    // by other keeps the value 1.
    auto& v = remember(k.value(), [&] { return ++made; });
    Label("made " + std::to_string(v));
  });
  other.setValue(1);
  t.waitForIdle();
  EXPECT_EQ(made, 1);
  k.setValue("y");
  t.waitForIdle();
  EXPECT_EQ(made, 2);
  t.onNodeWithText("made 2").assertExists();
}

TEST(Runtime, AnEqualValueDoesNotRecomposeAndUnreadStatesDoNotEither) {
  UiTest t;
  auto shown = mutableStateOf(std::string("a"));
  auto unread = mutableStateOf(0);
  int passes = 0;
  t.setContent([&] {
    ++passes;
    Label(shown.value());
  });
  // The count so far is taken as the base, so the test does not depend on how many passes the
  // first composition needs.
  const int first = passes;
  shown.setValue("a");
  unread.setValue(5);
  t.waitForIdle();
  EXPECT_EQ(passes, first);
  // Neither change may even leave a pass pending.
  EXPECT_FALSE(t.composition().needsCompose());
  shown.setValue("b");
  t.waitForIdle();
  EXPECT_EQ(passes, first + 1);
}

const StaticCompositionLocal<std::string> LocalGreeting{"default"};

TEST(Runtime, CompositionLocalsHaveDefaultsAndAStaticChangeReachesTheSubtree) {
  UiTest t;
  auto greeting = mutableStateOf(std::string("hello"));
  t.setContent([&] {
    Label("outside " + LocalGreeting.current());
    CompositionLocalProvider({LocalGreeting.provides(greeting.value())}, [&] {
      // The label sits inside a Column's own content, so the later change has to reach below the
      // provider's direct children.
      Column([&] { Label("inside " + LocalGreeting.current()); });
      CompositionLocalProvider({LocalGreeting.provides("inner")}, [&] { Label("nested " + LocalGreeting.current()); });
      // A nested provider that ends gives the outer value back.
      Label("after nested " + LocalGreeting.current());
    });
    Label("after all " + LocalGreeting.current());
  });
  t.onNodeWithText("outside default").assertExists();
  t.onNodeWithText("inside hello").assertExists();
  t.onNodeWithText("nested inner").assertExists();
  t.onNodeWithText("after nested hello").assertExists();
  t.onNodeWithText("after all default").assertExists();
  greeting.setValue("bye");
  t.waitForIdle();
  t.onNodeWithText("inside bye").assertExists();
}

TEST(Runtime, CollectAsStateFollowsAStateFlow) {
  UiTest t;
  async::MutableStateFlow<int> flow(1);
  t.setContent([&] {
    // Collecting gives a state, and reading it here ties the content to the flow, so a new flow
    // value composes the label again.
    auto v = collectAsState(flow.asStateFlow());
    Label("flow " + std::to_string(v.value()));
  });
  t.onNodeWithText("flow 1").assertExists();
  flow.setValue(7);
  t.waitForIdle();
  t.onNodeWithText("flow 7").assertExists();
}

TEST(Runtime, ACompositionFailureIsReportedAndTheNextPassRecovers) {
  UiTest t;
  auto fail = mutableStateOf(false);
  t.setContent([&] {
    Label("before");
    // The throw comes between the two labels, so the pass is left half done.
    if (fail.value()) throw std::runtime_error("broken screen");
    Label("after");
  });
  fail.setValue(true);
  t.waitForIdle();
  // The exception does not leave waitForIdle; it is recorded, and just once, so the broken pass is
  // not repeated while nothing changes.
  ASSERT_EQ(t.failures().size(), 1u);
  // The state was read before the throw, and changing it still brings a new pass, which now
  // reaches the second label.
  fail.setValue(false);
  t.waitForIdle();
  t.onNodeWithText("after").assertExists();
}

}  // namespace
}  // namespace talvora::ui
