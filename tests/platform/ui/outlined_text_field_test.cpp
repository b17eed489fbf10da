/*
 * Drives the outlined text field with clicks, keys, input method events and the clipboard, then
 * compares the caller's text, the semantics and the rendered pixels. The caller owns the text: an
 * edit goes out through the callback into a mutable state, and recomposition brings the stored
 * value back into the field. Most tests use a fixture whose parameters are set before it is shown;
 * those that need a selection, a second focusable component or another theme build their own
 * content. Bounds are in dp unless a node's raw pixel bounds are read, at three pixels per dp.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/material/outlined_text_field.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

// The 16 dp padding is part of the positions checked below: the first child starts at 16, 16.
void Themed(Content content) {
  MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
    Surface({.modifier = Modifier().fillMaxSize()}, [&] {
      Column({.modifier = Modifier().padding(Dp(16)), .verticalArrangement = Arrangement::spacedBy(Dp(12))}, content);
    });
  });
}

// A field over a caller-owned text, as the screens use it.
struct TextFixture {
  UiTest t;
  MutableState<std::string> text = mutableStateOf(std::string());
  OutlinedTextFieldParams params{.label = "Summary"};

  // The parameters are plain data, so a change to them shows only after another call of this
  // method. The text is a state and recomposes the field by itself. The modifier is set on a copy,
  // so one placed in the parameters is overwritten by the tag the tests search for.
  void show() {
    t.setContent([this] {
      Themed([&] {
        OutlinedTextFieldParams p = params;
        p.modifier = Modifier().fillMaxWidth().testTag("field");
        OutlinedTextField(
            text.value(), [s = text](const std::string& v) mutable { s.setValue(v); }, p);
      });
    });
  }
  void key(Key k, bool ctrl = false) { t.onNodeWithTag("field").performKey({k, false, ctrl}); }
};

TEST(OutlinedTextField, TypingAndTheInputMethodReachTheCallerAndReturnBreaksLines) {
  TextFixture f;
  f.show();
  auto field = f.t.onNodeWithTag("field");
  field.performClick();
  field.performTextInput("Hello ");
  // Composing text already reaches the caller. The commit then replaces it: "wor" gives way to
  // "world", where appending would leave "Hello worworld".
  f.t.composition().input().text({TextInputEvent::Kind::Composing, "wor", 3});
  f.t.waitForIdle();
  EXPECT_EQ(f.text.peek(), "Hello wor");
  f.t.composition().input().text({TextInputEvent::Kind::Commit, "world", 0});
  f.t.waitForIdle();
  f.key(Key::Enter);
  field.performTextInput("again");
  EXPECT_EQ(f.text.peek(), "Hello world\nagain");
  EXPECT_EQ(field.config().editableText, "Hello world\nagain");
  f.t.saveSnapshot("outlined_text_field_multiline");
}

TEST(OutlinedTextField, ASingleLineFieldIgnoresReturnAndTheCallerMayCutTheText) {
  TextFixture f;
  f.params.singleLine = true;
  f.show();
  f.t.onNodeWithTag("field").performTextInput("one");
  f.key(Key::Enter);
  f.t.onNodeWithTag("field").performTextInput("two");
  EXPECT_EQ(f.text.peek(), "onetwo");

  // A caller that keeps only six characters: the field shows what the caller stored.
  f.t.setContent([&f] {
    Themed([&] {
      // Typing "three" proposes "onetwothree", which is cut back to "onetwo". The stored text is
      // then the same as before the edit, so the field has to drop the refused letters even though
      // the caller's value did not change.
      OutlinedTextField(f.text.value(), [s = f.text](const std::string& v) mutable { s.setValue(v.substr(0, 6)); },
                        {.modifier = Modifier().testTag("field"), .label = "Summary"});
    });
  });
  f.t.onNodeWithTag("field").performTextInput("three");
  EXPECT_EQ(f.text.peek(), "onetwo");
  EXPECT_EQ(f.t.onNodeWithTag("field").config().editableText, "onetwo");
}

TEST(OutlinedTextField, TheLabelFloatsThePlaceholderShowsWhenFocusedAndSupportingTextSitsBelow) {
  TextFixture f;
  f.params.placeholder = "Say what happened";
  f.params.supportingText = "0 / 12000";
  f.show();
  auto field = f.t.onNodeWithTag("field");
  // Empty and without focus, the field shows its label in the text's place and holds the
  // placeholder back. Focus brings the placeholder out, and the first letter hides it again.
  EXPECT_EQ(field.text(), (std::vector<std::string>{"Summary", "0 / 12000"}));
  field.performClick();
  EXPECT_EQ(field.text(), (std::vector<std::string>{"Say what happened", "Summary", "0 / 12000"}));
  f.t.saveSnapshot("outlined_text_field_focused_placeholder");
  field.performTextInput("x");
  EXPECT_EQ(field.text(), (std::vector<std::string>{"Summary", "0 / 12000"}));
  const Rect label = f.t.onNodeWithText("Summary", false, false).boundsDp();
  EXPECT_LT(label.top, field.boundsDp().top + 4);  // on the outline, not in the field
  // The column's padding of 16 plus the field's 56 puts the supporting text at 72, directly below
  // the outline.
  EXPECT_NEAR(f.t.onNodeWithText("0 / 12000", false, false).boundsDp().top, 16 + 56, 0.5);
}

// Assistive technology reads the field as one node: it must say whether the field has the
// keyboard, whichever way the focus came or went.
TEST(OutlinedTextField, TheFieldSaysItHasTheKeyboardExactlyWhileItHasIt) {
  UiTest t;
  auto text = mutableStateOf(std::string());
  t.setContent([&] {
    Themed([&] {
      Button([] {}, {.modifier = Modifier().testTag("before")}, [] { Text("Before"); });
      OutlinedTextField(text.value(), [text](const std::string& v) mutable { text.setValue(v); },
                        {.modifier = Modifier().fillMaxWidth().testTag("field"), .label = "Summary"});
      Text("Elsewhere");
    });
  });
  auto field = t.onNodeWithTag("field");
  // Reads the node's configuration afresh at each call, so one lambda serves after every focus
  // change.
  auto focused = [&] { return field.config().focused; };
  EXPECT_FALSE(focused());
  field.performClick();
  EXPECT_TRUE(t.composition().input().hasTextInputFocus());
  EXPECT_TRUE(focused());
  // The node of the editable text itself says so too.
  EXPECT_TRUE(t.onNode([](const SemanticsNode& n) { return n.config.editableText.has_value(); }, "editable text", false)
                  .config()
                  .focused);
  // A click on plain text, which takes no focus itself, must still take it away from the field.
  t.onNodeWithText("Elsewhere").performClick();
  EXPECT_FALSE(focused());
  // Tab and Shift+Tab move the focus in and out as well; the button says when it has it.
  auto before = t.onNodeWithTag("before");
  // Tab goes to the composition's input and not to a chosen node, because moving the focus is what
  // is tested. With nothing focused the first Tab lands on the button, the second on the field,
  // and Shift+Tab returns to the button.
  auto key = [&](bool shift) {
    t.composition().input().key({Key::Tab, shift});
    t.waitForIdle();
  };
  key(false);
  EXPECT_TRUE(before.config().focused);
  EXPECT_FALSE(focused());
  key(false);
  EXPECT_FALSE(before.config().focused);
  EXPECT_TRUE(focused());
  key(true);
  EXPECT_TRUE(before.config().focused);
  EXPECT_FALSE(focused());
}

TEST(OutlinedTextField, MinLinesSetTheHeightAndTheFieldGrowsWithItsText) {
  TextFixture f;
  f.params.minLines = 4;
  f.show();
  const float four = f.t.onNodeWithTag("field").boundsDp().height();
  f.params.minLines = 1;
  f.show();
  const float one = f.t.onNodeWithTag("field").boundsDp().height();
  EXPECT_NEAR(one, 56, 0.5);
  // Three more minimum lines at 24 dp each make 72 dp; the outline's padding is in both heights
  // and cancels out.
  EXPECT_NEAR(four - one, 3 * 24, 2);  // bodyLarge lines are 24 dp
  // Three lines of text add two to the single-line height, 48 dp, with the minimum still at one
  // line.
  f.text.setValue("a\nb\nc");
  f.t.waitForIdle();
  EXPECT_NEAR(f.t.onNodeWithTag("field").boundsDp().height() - one, 2 * 24, 2);
}

// The line of text that holds an offset.
std::string lineOf(const std::string& text, int offset) {
  const std::size_t at = static_cast<std::size_t>(offset);
  // The search starts one before the offset, so an offset standing on a line break belongs to the
  // line it ends. In "one\ntwo", offset 3 gives "one" and offset 4 gives "two". Offset 0 is
  // handled apart because subtracting one would wrap round and search from the end of the text.
  const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1);
  const std::size_t from = at == 0 || start == std::string::npos ? 0 : start + 1;
  // On the last line find returns npos; the huge count that results is cut by substr to what is
  // left.
  return text.substr(from, text.find('\n', from) - from);
}

// A field of at most three lines holding five shows the caret's line: the last ones while
// typing at the end, one line further up for each step of the caret above them.
TEST(OutlinedTextField, AFieldWithALineLimitScrollsToTheCaretsLine) {
  UiTest t;
  // Holds the whole field value and not just a string, so that the caret can be read from its
  // selection.
  auto value = mutableStateOf(TextFieldValue{});
  t.setContent([&] {
    Themed([&] {
      OutlinedTextField(value.value(), [value](const TextFieldValue& v) mutable { value.setValue(v); },
                        {.modifier = Modifier().fillMaxWidth().testTag("field"), .label = "Notes", .maxLines = 3});
    });
  });
  auto field = t.onNodeWithTag("field");
  field.performClick();
  const std::string all = "one\ntwo\nthree\nfour\nfive";
  for (const std::string line : {"one", "two", "three", "four"}) {
    field.performTextInput(line);
    field.performKey({Key::Enter});
  }
  // No Enter follows the last word, which keeps the text at five lines with the caret on "five".
  field.performTextInput("five");
  ASSERT_EQ(value.peek().text, all);
  // The lines' box: the node that edits the text, inside the outline.
  Rect box{};
  // Both the tagged field and the inner text node can carry this text, so the lowest box is taken.
  // A height of 0 marks that none has been chosen yet.
  for (const SemanticsNode& n : t.allNodes([&](const SemanticsNode& n) { return n.config.editableText == all; }, false))
    if (box.height() == 0 || n.bounds.height() < box.height()) box = n.bounds;
  const float line = box.height() / 3;
  ASSERT_NEAR(line, 24 * 3, 1);  // three lines of 24 dp, in pixels
  auto clickedLine = [&](int row) {
    t.advanceTimeBy(1000);  // not a double click
    // Aims at the middle of a visible row and turns pixels into dp. Row 2 lies 2.5 lines of 72
    // pixels down, 180 pixels or 60 dp below the top of the box.
    t.click({(box.left + 60) / 3, (box.top + line * (static_cast<float>(row) + 0.5f)) / 3});
    return lineOf(all, value.peek().selection.end);
  };
  EXPECT_EQ(clickedLine(0), "three");
  EXPECT_EQ(clickedLine(2), "five");
  // The caret climbs from "five" over "four" and "three", which are already visible, to "two".
  // Only the last step scrolls, by one line, leaving "two" to "four" in view.
  for (int i = 0; i < 3; ++i) field.performKey({Key::Up});
  EXPECT_EQ(lineOf(all, value.peek().selection.end), "two");
  EXPECT_EQ(clickedLine(0), "two");
  EXPECT_EQ(clickedLine(2), "four");
  t.saveSnapshot("outlined_text_field_line_limit");
}

TEST(OutlinedTextField, ADisabledFieldTakesNoInput) {
  TextFixture f;
  f.params.enabled = false;
  f.show();
  f.t.onNodeWithTag("field").assertIsNotEnabled();
  // Gives the paste below something to insert; with an empty clipboard the unchanged text would
  // prove nothing.
  f.t.composition().clipboard()->setText("pasted");
  f.t.onNodeWithTag("field").performClick();
  EXPECT_FALSE(f.t.composition().input().hasTextInputFocus());
  // Sent straight to the composition's input, so it also covers a commit that arrives while no
  // field has the focus.
  f.t.composition().input().text({TextInputEvent::Kind::Commit, "typed", 0});
  f.key(Key::V, true);
  EXPECT_EQ(f.text.peek(), "");
}

TEST(OutlinedTextField, CopyCutAndPasteGoThroughTheClipboard) {
  TextFixture f;
  f.params.singleLine = true;
  f.show();
  auto& clip = *f.t.composition().clipboard();
  f.t.onNodeWithTag("field").performTextInput("copy me");
  f.key(Key::A, true);
  f.key(Key::C, true);
  EXPECT_EQ(clip.text(), "copy me");
  // Copying must leave the selection in place, since this cut relies on the earlier Ctrl+A to
  // remove the whole text.
  f.key(Key::X, true);
  EXPECT_EQ(f.text.peek(), "");
  clip.setText("two\nlines");
  f.key(Key::V, true);
  EXPECT_EQ(f.text.peek(), "two lines");  // single line: the break becomes a space
}

TEST(OutlinedTextField, APasswordShowsBulletsAndNeverReachesTheClipboardOrTheSemanticsTree) {
  TextFixture f;
  f.params.password = true;
  f.params.singleLine = true;
  f.show();
  auto& clip = *f.t.composition().clipboard();
  clip.setText("before");
  // The accented letter takes two bytes in UTF-8. The text is seven bytes but six characters, and
  // the mask must show six bullets.
  f.t.onNodeWithTag("field").performTextInput("s3cr\u00E9t");
  EXPECT_EQ(f.text.peek(), "s3cr\u00E9t");
  f.key(Key::A, true);
  f.key(Key::C, true);
  f.key(Key::X, true);
  EXPECT_EQ(clip.text(), "before");
  // Everything was selected, so a cut that worked would have left the text empty.
  EXPECT_EQ(f.text.peek(), "s3cr\u00E9t");
  const auto c = f.t.onNodeWithTag("field").config();
  EXPECT_TRUE(c.password);
  EXPECT_EQ(c.editableText, "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(f.t.semanticsTree(false).find("s3cr"), std::string::npos);
  // Pasting into a password field is fine: it only brings text in.
  f.key(Key::End);
  // End has dropped the selection made by Ctrl+A; otherwise the paste would replace the password
  // and not follow it.
  f.key(Key::V, true);
  EXPECT_EQ(f.text.peek(), "s3cr\u00E9tbefore");
  f.t.saveSnapshot("outlined_text_field_password");
}

// The pixels of a frame, for comparing what two fields show.
std::vector<std::uint32_t> pixelsOf(const ImageBitmap& image) {
  // Row by row from the top left. The size is not kept, so the comparison suits frames of equal
  // size, as these tests render.
  std::vector<std::uint32_t> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y));
  return out;
}

TEST(OutlinedTextField, ARevealedPasswordShowsItsTextButStaysSecure) {
  // Renders a fresh field each time. The text is set through the state and not typed, so the
  // frames differ by the two flags alone.
  auto shown = [](bool password, bool revealed) {
    TextFixture f;
    f.params.password = password;
    f.params.passwordRevealed = revealed;
    f.params.singleLine = true;
    f.show();
    f.text.setValue("hunter22");
    f.t.waitForIdle();
    return pixelsOf(f.t.render());
  };
  const auto plain = shown(false, false);
  EXPECT_EQ(shown(true, true), plain);
  // Shows that the equality above is not trivial: a masked field does draw something else.
  EXPECT_NE(shown(true, false), plain);

  TextFixture f;
  f.params.password = true;
  f.params.passwordRevealed = true;
  f.params.singleLine = true;
  f.show();
  auto& clip = *f.t.composition().clipboard();
  clip.setText("before");
  f.t.onNodeWithTag("field").performTextInput("hunter22");
  f.key(Key::A, true);
  f.key(Key::C, true);
  f.key(Key::X, true);
  EXPECT_EQ(clip.text(), "before");
  EXPECT_EQ(f.text.peek(), "hunter22");
  const auto c = f.t.onNodeWithTag("field").config();
  EXPECT_TRUE(c.password);
  // Revealing changes the drawing only; the semantics still carry the mask.
  EXPECT_EQ(c.editableText, passwordMask("hunter22"));
  // The input method's composing text never enters; what it commits does.
  f.key(Key::End);
  // A plain field would pass this on to its caller at once. The caret was moved to the end first,
  // so the later commit is added after "hunter22" and does not replace the selection.
  f.t.composition().input().text({TextInputEvent::Kind::Composing, "\u3042", 1});
  f.t.waitForIdle();
  EXPECT_EQ(f.text.peek(), "hunter22");
  f.t.composition().input().text({TextInputEvent::Kind::Commit, "\u3042", 0});
  f.t.waitForIdle();
  EXPECT_EQ(f.text.peek(), "hunter22\u3042");
}

TEST(OutlinedTextField, TheOutlineBreaksForTheFloatedLabelAndTrailingContentKeepsIt56DpHigh) {
  // Variant 0 is light, 1 is dark, both left to right, and 2 is light from right to left.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    const bool dark = variant == 1;
    UiTest t({.layoutDirection = variant == 2 ? LayoutDirection::Rtl : LayoutDirection::Ltr});
    auto text = mutableStateOf(std::string("Mara"));
    t.setContent([&] {
      MaterialTheme(
          dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
            // On a container colour: the break must show what lies below, not a patch of surface.
            Surface({.modifier = Modifier().fillMaxSize(), .color = theme::colorScheme().surfaceContainerLow}, [&] {
              Column({.modifier = Modifier().padding(Dp(16))}, [&] {
                // The callback drops edits, and the fixed, non-empty text keeps the label floated
                // without any focus.
                OutlinedTextField(text.value(), [](const std::string&) {},
                                  {.modifier = Modifier().fillMaxWidth().testTag("field"),
                                   .label = "Name",
                                   .trailing = [] { Box(Modifier().size(Dp(48)).testTag("icon")); }});
              });
            });
          });
    });
    const Rect field = t.onNodeWithTag("field").boundsDp();
    // The 48 dp trailing box has to fit inside the usual 56 dp without making the field taller.
    EXPECT_NEAR(field.height(), 56, 0.5);
    const Rect icon = t.onNodeWithTag("icon", false).boundsDp();
    // Trailing means the right edge, or the left one when the layout runs from right to left.
    EXPECT_NEAR(variant == 2 ? field.left : field.right, variant == 2 ? icon.left : icon.right, 0.5);
    EXPECT_NEAR((icon.top + icon.bottom) / 2, (field.top + field.bottom) / 2, 0.5);
    const Rect label = t.onNodeWithText("Name", false, false).boundsDp();
    const ImageBitmap img = t.render();
    const ColorScheme cs = dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight();
    // Takes dp and cuts down to a whole pixel. With the field's top at 16, y is 16.2, or 48.6 in
    // pixels, which picks row 48, the first row of the outline.
    auto px = [&](float x, float y) { return Color(img.pixel(static_cast<int>(x * 3), static_cast<int>(y * 3))); };
    // Compares colours channel by channel with a small tolerance; alpha is left out.
    auto near = [](Color a, Color b) {
      return std::abs(a.red() - b.red()) < 0.03f && std::abs(a.green() - b.green()) < 0.03f &&
             std::abs(a.blue() - b.blue()) < 0.03f;
    };
    // The top outline: drawn beside the label, open in the label's padding (no glyph there).
    EXPECT_TRUE(near(px(variant == 2 ? label.right + 4 : label.left - 4, field.top + 0.2f), cs.outline));
    // Both ends of the gap are probed 1.5 dp inside the label's bounds, and must show the
    // container's colour, not the outline's or the default surface's.
    EXPECT_TRUE(near(px(label.left + 1.5f, field.top + 0.2f), cs.surfaceContainerLow));
    EXPECT_TRUE(near(px(label.right - 1.5f, field.top + 0.2f), cs.surfaceContainerLow));
    t.saveSnapshot(std::string("outlined_text_field_label_gap_") + (variant == 0 ? "light" : dark ? "dark" : "rtl"));
  }
}

}  // namespace
}  // namespace talvora::ui
