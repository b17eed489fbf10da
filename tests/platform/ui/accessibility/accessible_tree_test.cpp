// The snapshots a screen reader gets of the semantics tree, and the events between two of
// them, on the headless harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/accessibility/accessible_tree.hpp"
#include "platform/ui/accessibility/characters.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui::accessibility {
namespace {

using testing::UiTest;

// Composes the content under a theme and a surface that fills the window, so that the tests'
// screens share one setup.
void Themed(Content content) {
  MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
}

// A sign-in panel whose states the tests change between two snapshots. The composed lambdas
// capture this, so a Screen has to stay where it was constructed. A test sets a state, calls
// t.waitForIdle(), and only then takes the next snapshot.
struct Screen {
  UiTest t;
  // Passed to each snapshot and to findNode, so that a node which stays keeps one id and two
  // snapshots can be compared by id.
  NodeIds ids;
  MutableState<std::string> email = mutableStateOf(std::string());
  MutableState<std::string> secret = mutableStateOf(std::string());
  MutableState<std::optional<std::string>> notice = mutableStateOf(std::optional<std::string>());
  MutableState<bool> extras = mutableStateOf(true);
  int submits = 0;

  Screen() {
    t.setContent([this] {
      Themed([this] {
        Column(
            {.modifier = Modifier().fillMaxSize().padding(16_dp), .verticalArrangement = Arrangement::spacedBy(8_dp)},
            [this] {
              Text("Welcome back", {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { heading(s); })});
              OutlinedTextField(
                  email.value(), [this](const std::string& v) { email.setValue(v); },
                  {.modifier = Modifier().fillMaxWidth(), .label = std::string("Email"), .singleLine = true});
              OutlinedTextField(secret.value(), [this](const std::string& v) { secret.setValue(v); },
                                {.modifier = Modifier().fillMaxWidth(),
                                 .label = std::string("Password"),
                                 .singleLine = true,
                                 .password = true});
              // Read during composition: setting the notice adds this live region to the column,
              // in front of the button.
              if (notice.value()) {
                Text(*notice.value(),
                     {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { liveRegion(s); })});
              }
              // An empty e-mail disables the button, so a test can turn it enabled just by setting
              // the e-mail.
              Button([this] { ++submits; }, {.enabled = !email.value().empty()}, [] { Text("Sign in"); });
              if (extras.value()) {
                // The two buttons get a column of their own so that clearing extras takes away a
                // whole subtree rather than two siblings.
                Column(Modifier().testTag("extras"), [] {
                  TextButton([] {}, [] { Text("Register"); });
                  TextButton([] {}, [] { Text("Forgot password"); });
                });
              }
              // Replacing the semantics with an empty configuration hides the text inside as well,
              // so "decoration" must not turn up in a snapshot.
              Box(Modifier().clearAndSetSemantics([](SemanticsConfiguration&) {}), [] { Text("decoration"); });
            });
      });
    });
  }

  // Builds a new snapshot from the current semantics tree with the shared ids. The title becomes
  // the frame's name, and the final true marks the window as active.
  Snapshot snapshot() { return takeSnapshot(t.semanticsRoot(), ids, "Talvora", {100, 50}, {390, 844}, true); }
};

// Returns the first accessible with exactly this name, or null. The pointer leads into p.nodes, so
// the snapshot must outlive it, and a name borne by several nodes gives only the first.
const Accessible* named(const Snapshot& p, const std::string& name) {
  for (const Accessible& a : p.nodes)
    if (a.name == name) return &a;
  return nullptr;
}

// The states are packed into one mask, with bit(s) giving the bit of a single state.
bool has(const Accessible& a, State s) { return (a.states & bit(s)) != 0; }

TEST(AccessibleTree, RolesNamesStatesAndActionsOfASignInPanel) {
  Screen s;
  const Snapshot p = s.snapshot();
  // Fatal, because front() on an empty vector is undefined behaviour.
  ASSERT_FALSE(p.nodes.empty());
  const Accessible& frame = p.nodes.front();
  EXPECT_EQ(frame.id, kFrameId);
  EXPECT_EQ(frame.role, role::Frame);
  EXPECT_EQ(frame.name, "Talvora");
  EXPECT_TRUE(has(frame, State::Active));

  const Accessible* heading = named(p, "Welcome back");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->role, role::Heading);

  // The fields carry their labels' text as their names; the labels are not read twice.
  const Accessible* email = named(p, "Email");
  const Accessible* password = named(p, "Password");
  ASSERT_NE(email, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(email->role, role::Entry);
  EXPECT_EQ(password->role, role::PasswordText);
  ASSERT_TRUE(email->text && password->text);
  EXPECT_TRUE(email->editable && has(*email, State::Editable) && has(*email, State::Focusable));
  // A label exposed beside its field would be a second accessible named "Email", and the count
  // would be 2.
  EXPECT_EQ(std::count_if(p.nodes.begin(), p.nodes.end(), [](const Accessible& a) { return a.name == "Email"; }), 1);

  const Accessible* submit = named(p, "Sign in");
  ASSERT_NE(submit, nullptr);
  EXPECT_EQ(submit->role, role::PushButton);
  EXPECT_TRUE(submit->action.has_value());
  // The two are joined by "or" under EXPECT_FALSE, so both states have to be absent, not just one
  // of them.
  EXPECT_FALSE(has(*submit, State::Enabled) || has(*submit, State::Sensitive));  // no e-mail yet
  const Accessible* reg = named(p, "Register");
  ASSERT_NE(reg, nullptr);
  EXPECT_TRUE(has(*reg, State::Enabled) && has(*reg, State::Sensitive) && has(*reg, State::Showing));

  // Hidden nodes are absent; every node is found under its parent.
  EXPECT_EQ(named(p, "decoration"), nullptr);
  // The frame has no parent to look up and is skipped. For the rest, the parent id must resolve
  // and that parent must list the child, so the links agree in both directions.
  for (const Accessible& a : p.nodes) {
    if (a.id == kFrameId) continue;
    const Accessible* parent = p.find(a.parent);
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(std::find(parent->children.begin(), parent->children.end(), a.id), parent->children.end());
  }
  // A point in the button finds the button.
  const Offset centre{(submit->bounds.left + submit->bounds.right) / 2,
                      (submit->bounds.top + submit->bounds.bottom) / 2};
  // Compares ids, so the hit must be the button's own accessible and not the frame or a container
  // that also covers the point.
  EXPECT_EQ(p.at(centre).id, submit->id);
}

TEST(AccessibleTree, APasswordIsReadAsBulletsAndEditedThroughTheTree) {
  Screen s;
  Snapshot before = s.snapshot();
  // The id taken here ties the steps together: it finds the field in the live tree and the same
  // field in the later snapshot.
  const int id = named(before, "Password")->id;
  // What a reader types goes to the field through the tree, never back out of it.
  const SemanticsNode root = s.t.semanticsRoot();
  // The node is found from root, which is kept in a local for as long as field is used.
  const SemanticsNode* field = findNode(root, s.ids, id);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->config.replaceText);
  // An empty range, from 0 to 0, makes the replacement a plain insertion. The callback changes the
  // state, and the tree shows it after waitForIdle.
  EXPECT_TRUE(field->config.replaceText(0, 0, "hunter22"));
  s.t.waitForIdle();
  EXPECT_EQ(s.secret.peek(), "hunter22");
  const Snapshot after = s.snapshot();
  const Accessible* password = after.find(id);
  ASSERT_NE(password, nullptr);
  ASSERT_TRUE(password->text);
  // One bullet for each of the eight characters typed: the length shows, the letters do not.
  EXPECT_EQ(password->text->text, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  // The selection ends after the inserted text, at character 8.
  EXPECT_EQ(password->text->selectionEnd, 8);
  const auto changes = changesBetween(before, after);
  // The events are checked apart from the snapshot, since their text is a second way for the typed
  // letters to reach a reader.
  for (const Change& c : changes) EXPECT_EQ(c.text.find("hunter"), std::string::npos);
  EXPECT_NE(std::find(changes.begin(), changes.end(),
                      Change{.kind = Change::Kind::TextInserted,
                             .source = id,
                             .offset = 0,
                             .text = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}),
            changes.end());

  // A range replaced in the middle: characters of the shown text stand for the secret's.
  const SemanticsNode again = s.t.semanticsRoot();
  // The end is exclusive: in "hunter22" the characters 2 to 5, "nter", give way to "XY", which
  // leaves "hu", "XY" and "22". The tree is fetched again because the field has changed since the
  // first one.
  ASSERT_TRUE(findNode(again, s.ids, id)->config.replaceText(2, 6, "XY"));
  s.t.waitForIdle();
  EXPECT_EQ(s.secret.peek(), "huXY22");
}

TEST(AccessibleTree, ChangesComeOncePerSubtreeWithAnnouncementsOfLiveRegions) {
  Screen s;
  Snapshot before = s.snapshot();
  // Remembered before the change, because the column and its buttons are gone from the later
  // snapshot.
  const int column = before.find(named(before, "Register")->parent)->id;
  // All three states change before one waitForIdle, so a single comparison has to sort out a
  // removal, an addition, a state change and inserted text.
  s.notice.setValue("Check your inbox");
  s.extras.setValue(false);
  s.email.setValue("ann@example.com");
  s.t.waitForIdle();
  const Snapshot after = s.snapshot();
  const auto changes = changesBetween(before, after);
  auto count = [&](Change::Kind k) {
    return std::count_if(changes.begin(), changes.end(), [&](const Change& c) { return c.kind == k; });
  };
  // The column of two buttons goes as one; the notice comes as one and is announced.
  EXPECT_EQ(count(Change::Kind::ChildRemoved), 1);
  EXPECT_EQ(count(Change::Kind::ChildAdded), 1);
  const auto removed = std::find_if(changes.begin(), changes.end(),
                                    [](const Change& c) { return c.kind == Change::Kind::ChildRemoved; });
  // The event names the column itself. Its two buttons get no removal of their own, as the count
  // of 1 has shown.
  EXPECT_EQ(removed->child, column);
  const Accessible* notice = named(after, "Check your inbox");
  ASSERT_NE(notice, nullptr);
  EXPECT_NE(std::find(changes.begin(), changes.end(),
                      Change{.kind = Change::Kind::Announcement, .source = notice->id, .text = "Check your inbox"}),
            changes.end());
  // The submit button kept its id and turned enabled.
  const int submit = named(after, "Sign in")->id;
  // The notice now stands in front of the button and shifts its place among the children, so an id
  // drawn from the position would have changed here.
  EXPECT_EQ(named(before, "Sign in")->id, submit);
  EXPECT_NE(
      std::find(changes.begin(), changes.end(),
                Change{.kind = Change::Kind::StateChanged, .source = submit, .state = State::Enabled, .on = true}),
      changes.end());
  const Accessible* email = named(after, "Email");
  EXPECT_NE(
      std::find(
          changes.begin(), changes.end(),
          Change{.kind = Change::Kind::TextInserted, .source = email->id, .offset = 0, .text = "ann@example.com"}),
      changes.end());
  // Nothing changed, nothing said.
  EXPECT_TRUE(changesBetween(after, s.snapshot()).empty());
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The accessibles under the one whose name or whose first child's name is `name`.
const Accessible* holding(const Snapshot& p, const std::string& name) {
  // Looks one level down at most, and only at the first child, so it finds a list item both when
  // it carries the text as its own name and when it merely wraps the text. The earliest match in
  // p.nodes wins.
  for (const Accessible& a : p.nodes) {
    if (a.name == name) return &a;
    if (!a.children.empty() && p.find(a.children.front())->name == name) return &a;
  }
  return nullptr;
}

// Keyed children that change their order keep their accessibles, and are said to leave and
// come again in the new order: a reader that kept the old order would read it wrong.
TEST(AccessibleTree, KeyedChildrenThatChangeOrderAreRemovedAndAddedInTheirNewOrder) {
  UiTest t;
  NodeIds ids;
  auto order = mutableStateOf(std::vector<std::string>{"A", "B", "C"});
  t.setContent([&] {
    Themed([&] {
      Column(Modifier().testTag("list"), [&] {
        // The key ties each text to its letter instead of its position. With identity by position,
        // the three accessibles would stay in place and change their names.
        for (const std::string& item : order.value()) key(item, [&] { Text("item " + item); });
      });
    });
  });
  auto snapshot = [&] { return takeSnapshot(t.semanticsRoot(), ids, "Talvora", {100, 50}, {390, 844}, true); };
  const Snapshot before = snapshot();
  const Accessible* a = named(before, "item A");
  ASSERT_NE(a, nullptr);
  const int list = before.find(a->parent)->id;
  // Kept as plain numbers, to be compared with what the events and the later snapshot say.
  const int idA = a->id, idB = named(before, "item B")->id, idC = named(before, "item C")->id;
  order.setValue({"C", "A", "B"});
  t.waitForIdle();
  const Snapshot after = snapshot();
  EXPECT_EQ(named(after, "item A")->id, idA);
  EXPECT_EQ(named(after, "item C")->id, idC);
  std::vector<std::pair<int, int>> removed, added;  // child, index
  for (const Change& c : changesBetween(before, after)) {
    // Only the list's own changes matter here, so events from other sources are passed over.
    if (c.source != list) continue;
    if (c.kind == Change::Kind::ChildRemoved) removed.emplace_back(c.child, c.index);
    if (c.kind == Change::Kind::ChildAdded) added.emplace_back(c.child, c.index);
  }
  // Each from the end, so that every index holds when it is said; then the new order.
  EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{idC, 2}, {idB, 1}, {idA, 0}}));
  // All three leave, although A and B keep their order relative to each other. Adding upwards from
  // 0 means that each index is at most the length of the list rebuilt so far.
  EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{idC, 0}, {idA, 1}, {idB, 2}}));
}

TEST(AccessibleTree, HeadingsSayTheirLevelAndListItemsTheirPlaceInTheWholeList) {
  UiTest t;
  NodeIds ids;
  MutableState<int> count = mutableStateOf(1000);
  // Set while the content composes and used afterwards to scroll. The state is remembered by the
  // composition, so the pointer is good only while that lives.
  LazyListState* state = nullptr;
  t.setContent([&] {
    Themed([&] {
      Column(Modifier().fillMaxSize(), [&] {
        // The level is optional: a heading given 1 reports a "level" attribute, and the next one,
        // given none, reports no attributes.
        Text("Stories", {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { heading(s, 1); })});
        Text("Unranked", {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { heading(s); })});
        state = &rememberLazyListState();
        // Read inside the composition, so a new count composes the list again. One item of chips
        // and n - 1 stories make n items in all, which is the set size expected below.
        const int n = count.value();
        LazyColumn({.modifier = Modifier().weight(1), .state = state}, [&](LazyListScope& list) {
          // The first item holds a list of its own: its items count in it, not in the column.
          list.item([] {
            LazyRow({}, [](LazyListScope& row) { row.items(3, [](int i) { Text("Chip " + std::to_string(i)); }); });
          });
          // The chips take the first place, so "Story i" is item i + 2 counting from one. Story
          // 699 is therefore number 701.
          list.items(n - 1, [](int i) { Text("Story " + std::to_string(i), {.modifier = Modifier().height(40_dp)}); });
        });
      });
    });
  });
  auto snapshot = [&] { return takeSnapshot(t.semanticsRoot(), ids, "Talvora", {0, 0}, {390, 844}, true); };
  const Snapshot p = snapshot();

  const Accessible* stories = named(p, "Stories");
  const Accessible* unranked = named(p, "Unranked");
  ASSERT_TRUE(stories && unranked);
  EXPECT_EQ(stories->role, role::Heading);
  EXPECT_EQ(attributesOf(*stories), (Attributes{{"level", "1"}}));
  EXPECT_EQ(unranked->role, role::Heading);
  EXPECT_TRUE(attributesOf(*unranked).empty());

  // Only what shows is composed; every item knows its place among all 1000.
  const Accessible* chip = holding(p, "Chip 0");
  ASSERT_NE(chip, nullptr);
  const Accessible* row = p.find(chip->parent);
  // Climbs from the chip's item to the row, from there to the column's first item that holds the
  // row, and then to the column.
  const Accessible* column = p.find(p.find(row->parent)->parent);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->role, role::List);
  ASSERT_GT(column->children.size(), 5u);
  // An upper bound far below 1000 shows that the set size cannot come from counting the composed
  // children.
  ASSERT_LT(column->children.size(), 100u);
  for (std::size_t k = 0; k < column->children.size(); ++k) {
    const Accessible& item = *p.find(column->children[k]);
    EXPECT_EQ(item.role, role::ListItem);
    // The list has not been scrolled yet, so its first composed child is item 1 and k + 1 is the
    // place. After the jump further down this would no longer hold.
    EXPECT_EQ(attributesOf(item), (Attributes{{"posinset", std::to_string(k + 1)}, {"setsize", "1000"}}));
  }
  EXPECT_EQ(row->role, role::List);
  ASSERT_EQ(row->children.size(), 3u);
  // The nested row counts for itself: its last chip is 3 of 3, whatever the size of the column
  // around it.
  EXPECT_EQ(attributesOf(*p.find(row->children[2])), (Attributes{{"posinset", "3"}, {"setsize", "3"}}));

  // Scrolled far down: the items composed there are numbered from where they are.
  state->scrollToItem(700);
  t.waitForIdle();
  const Snapshot far = snapshot();
  const Accessible* story = holding(far, "Story 699");  // the column's 701st item
  ASSERT_NE(story, nullptr) << t.semanticsTree();
  // Only the items around the scroll position are composed, so a place counted among the children
  // would be a small number here.
  EXPECT_EQ(attributesOf(*story), (Attributes{{"posinset", "701"}, {"setsize", "1000"}}));

  // A list that grows tells its items' new size.
  count.setValue(1001);
  t.waitForIdle();
  const Snapshot grown = snapshot();
  const auto changes = changesBetween(far, grown);
  // The place stays 701 and only the size moves from 1000 to 1001, which is enough for an
  // AttributesChanged event on an item that did not move.
  EXPECT_EQ(attributesOf(*grown.find(story->id)), (Attributes{{"posinset", "701"}, {"setsize", "1001"}}));
  EXPECT_NE(
      std::find(changes.begin(), changes.end(), Change{.kind = Change::Kind::AttributesChanged, .source = story->id}),
      changes.end());
  EXPECT_TRUE(changesBetween(grown, snapshot()).empty());
}

// A list that only scrolls: the cards that come and go, and the nodes that enter or leave
// the window, are all a reader hears; a card keeps its accessibles while it stays composed.
TEST(AccessibleTree, AScrollSaysOnlyWhatComesGoesAndEntersOrLeavesTheWindow) {
  // At density 1 one dp is one pixel, so scroll distances, bounds and the window size share one
  // unit.
  UiTest t({.density = 1});
  NodeIds ids;
  const std::vector<testing::DemoStory> stories = testing::demoStories(100);
  const std::vector<ImageBitmap> covers = testing::demoPictures(2, 80, 45);
  LazyListState* state = nullptr;
  t.setContent([&] {
    state = &rememberLazyListState();
    testing::DemoTheme(false, [&] { testing::StoryListDemo(stories, covers, *state); });
  });
  // Gives the snapshot its size and later decides which bounds count as showing, so both use the
  // same window.
  const Rect window = Rect::fromOffsetSize({0, 0}, {390, 844});
  auto snapshot = [&] { return takeSnapshot(t.semanticsRoot(), ids, "Talvora", {0, 0}, window.size(), true); };
  Snapshot before = snapshot();
  int came = 0, went = 0, turned = 0;
  for (int k = 0; k < 6; ++k) {
    // Six steps of 45 ask for 270 pixels a round, well under the window's height of 844, so
    // neighbouring snapshots can share cards.
    for (int frame = 0; frame < 6; ++frame) state->scrollBy(45);
    t.waitForIdle();
    const Snapshot after = snapshot();
    for (const Change& c : changesBetween(before, after)) {
      const Accessible* was = before.find(c.source);
      const Accessible* is = after.find(c.source);
      // Fatal, since the cases below dereference both pointers. For a card that comes or goes the
      // source is the list, which is there before and after.
      ASSERT_TRUE(was && is) << "a change of a node that is not in both snapshots";
      switch (c.kind) {
        case Change::Kind::ChildAdded:
          EXPECT_EQ(is->role, role::List);
          // An id already in the earlier snapshot would mean that a card which stayed was
          // announced as new.
          EXPECT_EQ(before.find(c.child), nullptr) << "a card that stayed came again";
          ++came;
          break;
        case Change::Kind::ChildRemoved:
          EXPECT_EQ(is->role, role::List);
          EXPECT_EQ(after.find(c.child), nullptr) << "a card that stayed went";
          ++went;
          break;
        case Change::Kind::StateChanged:
          EXPECT_EQ(c.state, State::Showing);
          // The new state must match the bounds after the scroll, and the next check wants the
          // opposite before it. So on = true means outside the window before and inside now.
          EXPECT_EQ(c.on, !is->bounds.intersect(window).isEmpty());
          EXPECT_NE(c.on, !was->bounds.intersect(window).isEmpty());
          ++turned;
          break;
        default: ADD_FAILURE() << "a scroll said a change of kind " << static_cast<int>(c.kind);
      }
    }
    // The cards composed in both keep their accessibles and their places.
    for (const Accessible& a : after.nodes) {
      // Names and attributes are compared for the ids in both snapshots, so a story keeps its
      // "posinset" even when cards above it have gone.
      if (const Accessible* was = before.find(a.id)) {
        EXPECT_EQ(was->name, a.name);
        EXPECT_EQ(attributesOf(*was), attributesOf(a));
      }
    }
    // Each round is compared with the one before, not with the start. The pointers into the old
    // snapshot are out of use by now, as this overwrites it.
    before = after;
  }
  // Without changes the checks in the loop would not run at all and the test would pass empty, so
  // each kind must have occurred at least once.
  EXPECT_GT(came, 0);
  EXPECT_GT(went, 0);
  EXPECT_GT(turned, 0);
}

TEST(AccessibleTree, AReaderSetsASliderAsItsKeysDoClampedAndFinishedAtOnce) {
  UiTest t;
  NodeIds ids;
  MutableState<float> volume = mutableStateOf(0.8f);
  MutableState<bool> enabled = mutableStateOf(true);
  int changes = 0, finishes = 0;
  t.setContent([&] {
    Themed([&] {
      Column(Modifier().fillMaxSize(), [&] {
        // The slider shows what volume holds, so a reader's setting appears only because the
        // callback writes it back.
        Slider(volume.value(),
               [&](float v) {
                 ++changes;
                 volume.setValue(v);
               },
               {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { contentDescription(s, "Volume"); }),
                .enabled = enabled.value(),
                .onValueChangeFinished = [&] { ++finishes; }});
        LinearProgressIndicator(0.5f, {.modifier = Modifier().testTag("loading")});
      });
    });
  });
  auto snapshot = [&] { return takeSnapshot(t.semanticsRoot(), ids, "Talvora", {0, 0}, {390, 844}, true); };
  const Snapshot before = snapshot();
  const Accessible* slider = named(before, "Volume");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->role, role::Slider);
  EXPECT_TRUE(slider->settable);
  const int id = slider->id;
  // The bar is given no description to look up by name, so it is found by its test tag, which
  // arrives as accessibleId.
  const auto loading = std::find_if(before.nodes.begin(), before.nodes.end(),
                                    [](const Accessible& a) { return a.accessibleId == "loading"; });
  ASSERT_NE(loading, before.nodes.end());
  EXPECT_TRUE(loading->value && !loading->settable) << "a progress bar is only read";

  // Sets the slider as a reader would. It looks the node up in a fresh tree each time, because
  // earlier calls may have changed it, and answers false when the node is gone, offers no
  // setProgress, or refuses the value.
  auto set = [&](float v) {
    const SemanticsNode root = t.semanticsRoot();
    const SemanticsNode* node = findNode(root, ids, id);
    if (!node || !node->config.setProgress) return false;
    const bool took = node->config.setProgress(v);
    t.waitForIdle();
    return took;
  };
  struct Case {
    float to;
    bool took;
    float shown;
    // A running total over the cases, not a number for each case, so the order of the table
    // matters.
    int calls;  // onValueChange and the finish, each
  };
  // From 0.8 the first case moves to 0.3, and the second is accepted but calls nothing. Then 2.0
  // is clamped to 1.0 and -1.0 to 0.0, one call each, and NaN is refused with the value left at
  // 0.0.
  const Case cases[] = {
      {0.3f, true, 0.3f, 1}, {0.3f, true, 0.3f, 1},  // no move, nothing said
      {2.0f, true, 1.0f, 2}, {-1.0f, true, 0.0f, 3}, {std::numeric_limits<float>::quiet_NaN(), false, 0.0f, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.to), c.took) << c.to;
    EXPECT_FLOAT_EQ(volume.peek(), c.shown) << c.to;
    EXPECT_EQ(changes, c.calls) << c.to;
    // Finishes keep pace with changes: a setting from a reader has no drag to end, so each move is
    // finished in the same call.
    EXPECT_EQ(finishes, c.calls) << c.to;
  }
  const Snapshot after = snapshot();
  ASSERT_TRUE(after.find(id) && after.find(id)->value);
  // The fallback of -1 lies outside the slider's range, so a missing value fails instead of
  // passing for 0.
  EXPECT_FLOAT_EQ(after.find(id)->value->current.value_or(-1), 0.0f);
  const auto said = changesBetween(before, after);
  EXPECT_NE(std::find(said.begin(), said.end(), Change{.kind = Change::Kind::ValueChanged, .source = id}), said.end());

  // A disabled slider is only read.
  enabled.setValue(false);
  t.waitForIdle();
  EXPECT_FALSE(snapshot().find(id)->settable);
  // False for the disabled slider, and the check after it makes sure that the volume was left
  // alone too.
  EXPECT_FALSE(set(0.5f));
  EXPECT_FLOAT_EQ(volume.peek(), 0.0f);
}

TEST(AccessibleTree, CharacterOffsetsCountCodePoints) {
  const std::string text = "a\u00E9\U0001F600b";  // 1 + 1 + 2 + 1 UTF-16 units
  EXPECT_EQ(characterCount(text), 4);
  EXPECT_EQ(characterSpan(text, 1, 3), "\u00E9\U0001F600");
  // An end of -1 stands for the end of the text. The next check starts past the end and gets an
  // empty string.
  EXPECT_EQ(characterSpan(text, 2, -1), "\U0001F600b");
  EXPECT_EQ(characterSpan(text, 5, 9), "");
  // The emoji takes units 2 and 3, so character 3 begins at unit 4. Unit 3 lies inside the
  // surrogate pair and is not asked for.
  const int units[] = {0, 1, 2, 4, 5};
  for (int chars = 0; chars <= 4; ++chars) {
    EXPECT_EQ(utf16OffsetOfCharacter(text, chars), units[chars]);
    EXPECT_EQ(characterOffsetOfUtf16(text, units[chars]), chars);
  }
}

}  // namespace
}  // namespace talvora::ui::accessibility

namespace talvora::ui::accessibility {
namespace {

// What Orca asks as each key echoes, and as it reads by word, line and sentence: each unit
// for itself, nothing past the end (not the whole text again).
TEST(AccessibleTree, TheTextAroundAnOffsetIsTheUnitAskedFor) {
  const std::string text = "Go north. Then  west!\nAt dawn";  // 29 characters, a line break at 21
  struct Case {
    int offset;
    TextBoundary unit;
    TextSpan span;
  };
  // A unit by its start runs to the next start and takes the gap along: offset 4 in "north." gives
  // 3 to 10. By its end it runs from the previous end, so the same offset gives 2 to 9 with the
  // space in front. Offsets past the end, such as 40, are held to 29.
  const Case atOffset[] = {
      {0, TextBoundary::Char, {0, 1}},
      {29, TextBoundary::Char, {29, 29}},
      {40, TextBoundary::Char, {29, 29}},
      {4, TextBoundary::WordStart, {3, 10}},
      {2, TextBoundary::WordStart, {0, 3}},
      {14, TextBoundary::WordStart, {10, 16}},
      {29, TextBoundary::WordStart, {25, 29}},
      {4, TextBoundary::WordEnd, {2, 9}},
      {12, TextBoundary::SentenceStart, {10, 22}},
      {3, TextBoundary::SentenceStart, {0, 10}},
      {12, TextBoundary::SentenceEnd, {9, 21}},
      {5, TextBoundary::LineStart, {0, 22}},
      {24, TextBoundary::LineStart, {22, 29}},
      {24, TextBoundary::LineEnd, {21, 29}},
      {5, TextBoundary::LineEnd, {0, 21}},
  };
  for (const Case& c : atOffset) {
    SCOPED_TRACE(c.offset);
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(textAtOffset(text, c.offset, c.unit), c.span);
  }
  struct StringCase {
    int offset;
    TextGranularity unit;
    TextSpan span;
  };
  // Here the units come without the white space around them. Offset 9, right behind "north.",
  // still belongs to that word, while 15 lies between two spaces, touches no word and gives an
  // empty span where it stands.
  const StringCase strings[] = {
      {4, TextGranularity::Word, {3, 9}},    {9, TextGranularity::Word, {3, 9}},
      {15, TextGranularity::Word, {15, 15}}, {29, TextGranularity::Word, {25, 29}},
      {29, TextGranularity::Char, {29, 29}}, {12, TextGranularity::Sentence, {10, 21}},
      {24, TextGranularity::Line, {22, 29}}, {3, TextGranularity::Paragraph, {0, 21}},
  };
  for (const StringCase& c : strings) {
    SCOPED_TRACE(c.offset);
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(stringAtOffset(text, c.offset, c.unit), c.span);
  }
  // Offsets count characters, not bytes.
  EXPECT_EQ(textAtOffset("né là", 3, TextBoundary::WordStart), (TextSpan{3, 5}));
  // Empty text has no unit to find, and the answer is an empty span at 0.
  EXPECT_EQ(textAtOffset("", 0, TextBoundary::LineStart), (TextSpan{0, 0}));
}

// Tabs drawn as buttons are read as the tabs of a tab list, the selected one selected; a
// list counts its stories, not its title row, and each story's card is the item that takes
// the focus; a column that only scrolls one block is no list; a live region is a
// notification that says how it speaks.
TEST(AccessibleTree, TabsListsAndLiveRegionsAreReadAsWhatTheyAre) {
  UiTest t;
  NodeIds ids;
  t.setContent([&] {
    Themed([&] {
      Column(Modifier().fillMaxSize(), [&] {
        // The group on the row and Role::Tab on its buttons together are what the test expects to
        // be read as a tab list with tabs.
        Row(Modifier().semantics([](SemanticsConfiguration& s) { selectableGroup(s); }), [] {
          for (const char* name : {"Discover", "Library", "Sessions"}) {
            const bool on = std::string(name) == "Discover";
            const ButtonParams params{
                .modifier = Modifier().semantics([on](SemanticsConfiguration& s) { selected(s, on); }),
                .role = Role::Tab};
            Button([] {}, params, [name] { Text(name); });
          }
        });
        Text("Saved", {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { liveRegion(s); })});
        LazyColumn({.modifier = Modifier().height(400_dp)}, [](LazyListScope& list) {
          // Part of the list's children but not of its count, so "Story 1" is number 2 of 3
          // although the title stands above it.
          list.uncountedItem([] { Text("Recommended"); });
          list.items(3, [](int i) { Card({.onClick = [] {}}, [i] { Text("Story " + std::to_string(i)); }); });
        });
        // With no counted item this column has nothing to number, so the page's parent must not be
        // a list.
        LazyColumn({.modifier = Modifier().height(100_dp)},
                   [](LazyListScope& list) { list.uncountedItem([] { Text("A story's whole page"); }); });
      });
    });
  });
  const Snapshot p = takeSnapshot(t.semanticsRoot(), ids, "Talvora", {0, 0}, {390, 844}, true);

  const Accessible* discover = named(p, "Discover");
  const Accessible* library = named(p, "Library");
  ASSERT_TRUE(discover && library);
  EXPECT_EQ(discover->role, role::PageTab);
  EXPECT_TRUE(has(*discover, State::Selectable) && has(*discover, State::Selected));
  EXPECT_TRUE(has(*library, State::Selectable) && !has(*library, State::Selected));
  EXPECT_EQ(p.find(discover->parent)->role, role::PageTabList);
  EXPECT_EQ(p.find(discover->parent)->children.size(), 3u);

  const Accessible* story = named(p, "Story 1");
  ASSERT_NE(story, nullptr);
  // The name, the action and the place all sit on one accessible: the card is itself the list
  // item, not a button inside one.
  EXPECT_EQ(story->role, role::ListItem);
  EXPECT_TRUE(story->action && has(*story, State::Focusable));
  EXPECT_EQ(attributesOf(*story), (Attributes{{"posinset", "2"}, {"setsize", "3"}}));
  const Accessible* list = p.find(story->parent);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role, role::List);
  EXPECT_EQ(named(p, "Recommended")->parent, list->id);

  const Accessible* page = named(p, "A story's whole page");
  ASSERT_NE(page, nullptr);
  EXPECT_NE(p.find(page->parent)->role, role::List);
  // Zero stands for having no place in a set, as real places count from 1.
  EXPECT_EQ(page->positionInSet, 0);

  const Accessible* saved = named(p, "Saved");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->role, role::Notification);
  EXPECT_EQ(attributesOf(*saved), (Attributes{{"live", "polite"}, {"container-live", "polite"}}));
}

// A reader there before the window hears it come, and what holds the focus then.
TEST(AccessibleTree, TheFirstPictureActivatesTheWindowAndSaysTheFocus) {
  UiTest t;
  t.setContent([] { Themed([] { Button([] {}, [] { Text("Sign in"); }); }); });
  // Moves the focus to the button, the one control on this screen, before any snapshot is taken.
  // The focus events below depend on it.
  t.composition().input().moveFocus(true);
  t.waitForIdle();
  NodeIds ids;
  const Snapshot active = takeSnapshot(t.semanticsRoot(), ids, "Talvora", {0, 0}, {390, 844}, true);
  const int button = named(active, "Sign in")->id;
  // The whole list is compared, so the order counts too: the window turns active, then the button
  // gets its Focused state, then the focus event follows.
  EXPECT_EQ(changesOnArrival(active),
            (std::vector<Change>{
                {.kind = Change::Kind::StateChanged, .source = kFrameId, .state = State::Active, .on = true},
                {.kind = Change::Kind::StateChanged, .source = button, .state = State::Focused, .on = true},
                {.kind = Change::Kind::Focus, .source = button},
            }));
  // The same tree and ids with the window not active: the two events about the focus remain.
  const Snapshot behind = takeSnapshot(t.semanticsRoot(), ids, "Talvora", {0, 0}, {390, 844}, false);
  EXPECT_EQ(changesOnArrival(behind).size(), 2u);  // no activation
}

}  // namespace
}  // namespace talvora::ui::accessibility
