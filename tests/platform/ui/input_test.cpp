/*
 * Drives text fields, scrolling, clicks, focus and pointer shapes through a UiTest and checks the
 * state they leave behind. Input arrives in two ways: through a tagged node, or directly at the
 * composition's input, where focus or position decides who receives it. Text fields hold no value
 * of their own here; each edit goes out through a callback into a state and returns with the next
 * composition. Events sent directly are followed by waitForIdle before the result is read. Layout
 * sizes are in dp, while scroll values are in pixels.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

TextStyle fieldStyle() {
  TextStyle s;
  s.fontSize = Sp(16);
  s.fontFamily = FontFamily::SansSerif();
  return s;
}

// The field shows what value holds, and its callback writes each edit back there. The width and
// tag are added after the caller's modifiers, and the caller's text style is replaced. The tag is
// always "field", so a test with two fields cannot look one up by it.
void Field(MutableState<TextFieldValue> value, BasicTextFieldParams params = {}) {
  params.modifier = params.modifier.fillMaxWidth().testTag("field");
  params.textStyle = fieldStyle();
  BasicTextField(
      value.value(), [value](const TextFieldValue& v) mutable { value.setValue(v); }, params);
}

TEST(Input, TypingCommitsAndTheInputMethodComposesBeforeCommitting) {
  UiTest t;
  auto value = mutableStateOf(TextFieldValue{});
  t.setContent([&] { Field(value); });
  auto field = t.onNodeWithTag("field");
  field.performClick();
  EXPECT_TRUE(t.composition().input().hasTextInputFocus());
  field.performTextInput("ab");
  // Composing text is already part of the value: "ni" lands after "ab", and the composition range
  // 2 to 4 marks it as not yet committed.
  t.composition().input().text({TextInputEvent::Kind::Composing, "ni", 2});
  t.waitForIdle();
  EXPECT_EQ(value.peek().text, "abni");
  EXPECT_EQ(value.peek().composition, (TextRange{2, 4}));
  // The commit replaces the composed "ni" instead of following it. The new character is one UTF-16
  // unit, so the caret ends at 3.
  t.composition().input().text({TextInputEvent::Kind::Commit, "\u4F60", 0});
  t.waitForIdle();
  EXPECT_EQ(value.peek().text, "ab\u4F60");
  EXPECT_FALSE(value.peek().composition);
  EXPECT_EQ(value.peek().selection, (TextRange{3, 3}));
  EXPECT_EQ(field.config().editableText, "ab\u4F60");
}

TEST(Input, KeysEditByWholeCharactersAndSelectionsAreReplaced) {
  UiTest t;
  auto value = mutableStateOf(TextFieldValue{"a\U0001F50Ab", {5, 5}});  // the emoji is two UTF-16 units
  t.setContent([&] { Field(value); });
  auto field = t.onNodeWithTag("field");
  // The text has four units, so the caret given as 5 works as the end. Left moves it to 3, before
  // the b; Backspace then removes both units of the emoji at once and leaves it at 1.
  field.performKey({Key::Left});
  field.performKey({Key::Backspace});
  EXPECT_EQ(value.peek().text, "ab");
  EXPECT_EQ(value.peek().selection, (TextRange{1, 1}));
  // Selects the whole text, so the typed z replaces it rather than being inserted at the caret.
  field.performKey({Key::A, false, true});
  field.performTextInput("z");
  EXPECT_EQ(value.peek().text, "z");
  field.performKey({Key::Enter});
  EXPECT_EQ(value.peek().text, "z\n");
}

TEST(Input, ASingleLineFieldTakesNoLineBreaksAndADisabledOneNoText) {
  UiTest t;
  auto value = mutableStateOf(TextFieldValue{});
  auto enabled = mutableStateOf(true);
  t.setContent([&] { Field(value, {.enabled = enabled.value(), .singleLine = true}); });
  auto field = t.onNodeWithTag("field");
  // A line break inside typed text turns into a space, whereas the Enter key after it adds
  // nothing.
  field.performTextInput("a\nb");
  field.performKey({Key::Enter});
  EXPECT_EQ(value.peek().text, "a b");
  enabled.setValue(false);
  t.waitForIdle();
  field.assertIsNotEnabled();
  // Sent past the node, straight to the input, where the field had been receiving text until it
  // was disabled.
  t.composition().input().text({TextInputEvent::Kind::Commit, "x", 0});
  t.waitForIdle();
  EXPECT_EQ(value.peek().text, "a b");
}

TEST(Input, PasswordFieldsHideTheirValueFromAssistiveTechnology) {
  UiTest t;
  auto value = mutableStateOf(TextFieldValue{"p\u00E4ss\U0001F511"});
  t.setContent([&] { Field(value, {.password = true}); });
  auto c = t.onNodeWithTag("field").config();
  EXPECT_TRUE(c.password);
  // One bullet for each character, not for each unit: the key emoji takes two UTF-16 units but
  // gives one bullet, five in all.
  EXPECT_EQ(c.editableText, "\u2022\u2022\u2022\u2022\u2022");
}

// Twenty items of 100 dp in a window of 300 dp leave 1700 dp to scroll. A tap stores the item's
// index in clicked.
void Items(ScrollState& state, int& clicked) {
  Column(Modifier().fillMaxWidth().height(300_dp).testTag("list").verticalScroll(state), [&] {
    for (int i = 0; i < 20; ++i) {
      key(i, [&] {
        Box(Modifier().fillMaxWidth().height(100_dp).testTag("item" + std::to_string(i)).clickable([&clicked, i] {
          clicked = i;
        }));
      });
    }
  });
}

TEST(Input, WheelAndDragScrollAndADragIsNotATap) {
  UiTest t;
  // No item has index -1, so it stands for "nothing clicked"; 0 would look like the first item.
  int clicked = -1;
  ScrollState* state = nullptr;
  t.setContent([&] {
    state = &rememberScrollState();
    Items(*state, clicked);
  });
  // 150 dp at three pixels each makes 450. Item 2 starts at 200 dp in the content and so appears
  // at 50.
  t.onNodeWithTag("list").performScrollBy({0, 150});
  t.advanceTimeBy(1000);                 // the wheel glides
  EXPECT_FLOAT_EQ(state->value(), 450);  // pixels at density 3
  t.onNodeWithTag("item2").assertBoundsDp({0, 50, 390, 150});
  // The swipe starts and ends on clickable items, yet must only scroll: it adds 240 dp, or 720
  // pixels, to the 450.
  t.onNodeWithTag("list").swipeUp();
  EXPECT_EQ(clicked, -1);
  EXPECT_NEAR(state->value(), 450 + 240 * 3, 1);
  // Scrolling stops at the end.
  t.onNodeWithTag("list").performScrollBy({0, 5000});
  t.advanceTimeBy(1000);  // the wheel glides
  EXPECT_FLOAT_EQ(state->value(), state->maxValue());
  EXPECT_FLOAT_EQ(state->maxValue(), (2000 - 300) * 3);
  t.onNodeWithTag("item19").performClick();
  EXPECT_EQ(clicked, 19);
}

TEST(Input, AHorizontalScrollStartsAtTheRightEdgeInRightToLeftLayouts) {
  testing::UiTestOptions o;
  // Five boxes of 50 dp need 250 dp, so with a width of 100 just two fit, the first at the right.
  o.width = 100_dp;
  o.layoutDirection = LayoutDirection::Rtl;
  UiTest t(o);
  ScrollState* state = nullptr;
  t.setContent([&] {
    state = &rememberScrollState();
    Row(Modifier().fillMaxWidth().testTag("row").horizontalScroll(*state), [&] {
      for (int i = 0; i < 5; ++i) key(i, [&] { Box(Modifier().size(50_dp).testTag("c" + std::to_string(i))); });
    });
  });
  t.onNodeWithTag("c0").assertBoundsDp({50, 0, 100, 50});
  t.onNodeWithTag("c1").assertBoundsDp({0, 0, 50, 50});
  // Forward is a swipe to the right: the later items come in from the left.
  t.onNodeWithTag("row").swipeRight();
  EXPECT_GT(state->value(), 0);
  // The first box began with its left edge at 50, so it has moved at least 50 dp and is out of
  // view.
  EXPECT_GT(t.onNodeWithTag("c0").boundsDp().left, 100);
  // The wheel turned down goes on toward the end too, and up back to the start.
  state->scrollTo(0);
  t.onNodeWithTag("row").performScrollBy({0, 40});
  t.advanceTimeBy(1000);  // the wheel glides
  EXPECT_FLOAT_EQ(state->value(), 40 * 3);
  // Goes back 30 of the 40 dp, leaving 10 dp, or 30 pixels, from the start.
  t.onNodeWithTag("row").performScrollBy({0, -30});
  t.advanceTimeBy(1000);
  EXPECT_FLOAT_EQ(state->value(), 10 * 3);
  EXPECT_TRUE(t.failures().empty()) << t.failureMessages();
}

TEST(Input, ContentNarrowerThanAHorizontalScrollSitsAtItsStartEdge) {
  // The boxes fill 100 of 300 dp, leaving 200 spare. That space must lie after the last box in
  // reading order, so right to left the first box spans 250 to 300.
  for (LayoutDirection direction : {LayoutDirection::Ltr, LayoutDirection::Rtl}) {
    testing::UiTestOptions o;
    o.width = 300_dp;
    o.layoutDirection = direction;
    UiTest t(o);
    t.setContent([&] {
      Row(Modifier().fillMaxWidth().horizontalScroll(rememberScrollState()), [&] {
        for (int i = 0; i < 2; ++i) key(i, [&] { Box(Modifier().size(50_dp).testTag("c" + std::to_string(i))); });
      });
    });
    if (direction == LayoutDirection::Rtl) {
      t.onNodeWithTag("c0").assertBoundsDp({250, 0, 300, 50});
      t.onNodeWithTag("c1").assertBoundsDp({200, 0, 250, 50});
    } else {
      t.onNodeWithTag("c0").assertBoundsDp({0, 0, 50, 50});
      t.onNodeWithTag("c1").assertBoundsDp({50, 0, 100, 50});
    }
  }
}

TEST(Input, ThePressGoesToTheTopmostNodeInZOrder) {
  UiTest t;
  std::string hit;
  t.setContent([&] {
    Box(Modifier().size(100_dp), [&] {
      // Declared first, so without its zIndex the box after it would cover it and take the press.
      Box(Modifier().size(100_dp).zIndex(1).clickable([&hit] { hit = "raised"; }));
      Box(Modifier().size(100_dp).clickable([&hit] { hit = "later"; }));
    });
  });
  t.click({50, 50});
  EXPECT_EQ(hit, "raised");
}

TEST(Input, AFailingClickHandlerIsReportedNotThrown) {
  UiTest t;
  t.setContent(
      [&] { Box(Modifier().size(50_dp).testTag("b").clickable([] { throw std::runtime_error("handler"); })); });
  // The handler's exception must stay out of the caller and turn up as the single entry in
  // failures.
  EXPECT_NO_THROW(t.onNodeWithTag("b").performClick());
  EXPECT_EQ(t.failures().size(), 1u);
}

TEST(Input, FocusRequestersMoveFocusToTheirField) {
  UiTest t;
  auto value = mutableStateOf(TextFieldValue{});
  FocusRequester* requester = nullptr;
  t.setContent([&] {
    // Remembered, so the pointer kept outside still names the requester attached to the field
    // after a recomposition.
    requester = &remember([] { return FocusRequester(); });
    Field(value, {.modifier = Modifier().focusRequester(*requester)});
  });
  requester->requestFocus();
  t.waitForIdle();
  EXPECT_TRUE(t.onNodeWithTag("field").config().focused);
  // No node is named here, so the text can only reach the field through the focus just requested.
  t.composition().input().text({TextInputEvent::Kind::Commit, "hi", 0});
  t.waitForIdle();
  EXPECT_EQ(value.peek().text, "hi");
}

TEST(Input, ThePointerTakesTheShapeOfTheInnermostElementUnderIt) {
  UiTest t;
  auto sheet = mutableStateOf(false);
  auto value = mutableStateOf(TextFieldValue{});
  t.setContent([&] {
    Box(Modifier().fillMaxSize(), [&] {
      Column(Modifier().fillMaxWidth(), [&] {
        Box(Modifier().size(100_dp, 50_dp).clickable([] {}));
        Box(Modifier().size(100_dp, 50_dp).clickable([] {}, {.enabled = false}));
        Box(Modifier().size(100_dp, 50_dp).pointerIcon(PointerIcon::Text),
            [&] { Box(Modifier().size(50_dp).clickable([] {})); });
        auto& scroll = remember([] { return ScrollState(); });
        Column(Modifier().size(100_dp, 50_dp).verticalScroll(scroll), [&] {
          Box(Modifier().size(100_dp, 20_dp));
          Box(Modifier().size(100_dp, 20_dp).clickable([] {}));
        });
        Field(value, {.modifier = Modifier().height(40_dp)});
        Field(value, {.modifier = Modifier().height(40_dp), .enabled = false});
      });
      if (sheet.value()) {
        ModalBottomSheet([sheet]() mutable { sheet.setValue(false); }, {}, [] { Text("Sheet"); });
      }
    });
  });
  struct Case {
    Offset at;
    PointerIcon icon;
  };
  // The rows start at 0, 50, 100, 150, 200 and 240 dp. In the third row x = 25 lies on the inner
  // clickable and gives Hand, while x = 75 is beside it and gives Text. In the unscrolled column y
  // = 160 falls on the plain box and y = 180 on the clickable one, which spans 170 to 190. The
  // disabled box and field show the default arrow.
  for (const Case& c :
       {Case{{50, 25}, PointerIcon::Hand}, Case{{50, 75}, PointerIcon::Default}, Case{{25, 125}, PointerIcon::Hand},
        Case{{75, 125}, PointerIcon::Text}, Case{{50, 160}, PointerIcon::Default}, Case{{50, 180}, PointerIcon::Hand},
        Case{{50, 220}, PointerIcon::Text}, Case{{50, 260}, PointerIcon::Default},
        Case{{300, 400}, PointerIcon::Default}}) {
    t.hover(c.at);
    EXPECT_EQ(t.pointerIcon(), c.icon) << c.at.x << "," << c.at.y;
  }
  // A press keeps the shape it began with while the pointer travels.
  t.press({50, 25});
  t.moveTo({300, 400});
  EXPECT_EQ(t.pointerIcon(), PointerIcon::Hand);
  // Letting go ends the hold, and the shape is taken anew from the empty area under the pointer.
  t.release({300, 400});
  EXPECT_EQ(t.pointerIcon(), PointerIcon::Default);
  // The scrim dismisses on a click but is no button: the arrow stays over it.
  sheet.setValue(true);
  t.advanceTimeBy(1000);
  // The same point gave Hand before the sheet opened, so the arrow shows that the scrim now hides
  // the clickable box from the pointer.
  t.hover({50, 25});
  EXPECT_EQ(t.pointerIcon(), PointerIcon::Default);
  t.composition().input().pointerExit();
  EXPECT_EQ(t.pointerIcon(), PointerIcon::Default);
}

}  // namespace
}  // namespace talvora::ui
