#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/material/outlined_text_field.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

void Themed(bool dark, Content content) {
  MaterialTheme(
      dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
        Surface({.modifier = Modifier().fillMaxSize()}, [&] {
          Column({.modifier = Modifier().padding(Dp(16)), .verticalArrangement = Arrangement::spacedBy(Dp(12))},
                 content);
        });
      });
}

KeyEvent key(Key k, bool shift = false, bool ctrl = false) { return {k, shift, ctrl, ""}; }

// A field over a caller-owned value, as BasicTextField and OutlinedTextField callers hold it.
struct FieldFixture {
  UiTest t;
  MutableState<TextFieldValue> value = mutableStateOf(TextFieldValue{});
  MutableState<std::string> text = mutableStateOf(std::string());
  bool outlined = false;
  bool singleLine = false;

  void show() {
    t.setContent([this] {
      Themed(false, [&] {
        if (outlined) {
          OutlinedTextField(
              text.value(), [s = text](const std::string& v) mutable { s.setValue(v); },
              {.modifier = Modifier().fillMaxWidth().testTag("field"), .label = "Story", .singleLine = singleLine});
        } else {
          TextStyle style = theme::typography().bodyLarge;
          BasicTextField(value.value(), [s = value](const TextFieldValue& v) mutable { s.setValue(v); },
                         {.modifier = Modifier().fillMaxWidth().testTag("field"),
                          .singleLine = singleLine,
                          .textStyle = LocalTextStyle.current().merge(style)});
        }
      });
    });
    t.onNodeWithTag("field").performClick();
  }
  std::string current() const { return outlined ? text.peek() : value.peek().text; }
  InputRouter& in() { return t.composition().input(); }
};

// Pixels of colour c (nearly) inside r, in dp.
int countColour(const ImageBitmap& img, float density, Rect r, Color c) {
  int n = 0;
  const auto x0 = static_cast<int>(r.left * density), x1 = static_cast<int>(r.right * density);
  const auto y0 = static_cast<int>(r.top * density), y1 = static_cast<int>(r.bottom * density);
  for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
      const Color p(img.pixel(x, y));
      if (std::abs(p.red() - c.red()) < 0.04f && std::abs(p.green() - c.green()) < 0.04f &&
          std::abs(p.blue() - c.blue()) < 0.04f)
        ++n;
    }
  return n;
}

TEST(TextEditing, EditsBetweenTwoFramesAllLandInOrder) {
  for (bool outlined : {false, true}) {
    SCOPED_TRACE(outlined);
    FieldFixture f;
    f.outlined = outlined;
    f.show();
    f.t.composition().clipboard()->setText("[paste]");
    // Nothing composes between these: every edit must build on the one before.
    const std::string typed = "Tale of \u0633\u0644\u0627\u0645 and \U0001F642 dragons";
    std::size_t i = 0;
    while (i < typed.size()) {
      std::size_t len = 1;
      const auto c = static_cast<unsigned char>(typed[i]);
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      f.in().text({TextInputEvent::Kind::Commit, typed.substr(i, len), 0});
      i += len;
    }
    f.in().key(key(Key::Backspace));  // the last "s"
    f.in().key(key(Key::V, false, true));
    f.in().key(key(Key::Left));
    f.in().text({TextInputEvent::Kind::Composing, "x", 1});
    f.in().text({TextInputEvent::Kind::Commit, "!", 0});
    f.t.waitForIdle();
    EXPECT_EQ(f.current(), "Tale of \u0633\u0644\u0627\u0645 and \U0001F642 dragon[paste!]");
    EXPECT_EQ(f.t.onNodeWithTag("field").config().editableText, f.current());
  }
}

TEST(TextEditing, KeysMoveByCharactersWordsAndLinesAndShiftSelects) {
  FieldFixture f;
  f.value.setValue(TextFieldValue{"one two\nthree four", {0, 0}});
  f.show();
  auto press = [&](KeyEvent k) {
    f.in().key(k);
    f.t.waitForIdle();
    return f.value.peek().selection;
  };
  press(key(Key::Home, false, true));
  EXPECT_EQ(press(key(Key::Right, false, true)), (TextRange{3, 3}));  // the end of "one"
  EXPECT_EQ(press(key(Key::Right, false, true)), (TextRange{7, 7}));
  EXPECT_EQ(press(key(Key::Left, false, true)), (TextRange{4, 4}));  // back to the start of "two"
  EXPECT_EQ(press(key(Key::Down)), (TextRange{12, 12}));             // the same x on the line below
  EXPECT_EQ(press(key(Key::End)), (TextRange{18, 18}));              // that line's end
  EXPECT_EQ(press(key(Key::Home, true)), (TextRange{18, 8}));        // selects back to its start
  EXPECT_EQ(press(key(Key::Up, true)), (TextRange{18, 0}));
  EXPECT_EQ(press(key(Key::Right)), (TextRange{18, 18}));  // collapses at the selection's end
  EXPECT_EQ(press(key(Key::End, false, true)), (TextRange{18, 18}));
  f.in().key(key(Key::Backspace, false, true));
  f.t.waitForIdle();
  EXPECT_EQ(f.value.peek().text, "one two\nthree ");
}

TEST(TextEditing, UndoAndRedoStepThroughTypingRunsAndEdits) {
  FieldFixture f;
  f.show();
  for (const char* c : {"a", "b", "c"}) f.in().text({TextInputEvent::Kind::Commit, c, 0});
  f.in().key(key(Key::Backspace));
  f.in().text({TextInputEvent::Kind::Commit, "d", 0});
  f.t.waitForIdle();
  EXPECT_EQ(f.value.peek().text, "abd");
  std::vector<std::string> seen;
  for (KeyEvent k : {key(Key::Z, false, true), key(Key::Z, false, true), key(Key::Z, false, true),
                     key(Key::Z, false, true), key(Key::Z, true, true), key(Key::Y, false, true)}) {
    f.in().key(k);
    f.t.waitForIdle();
    seen.push_back(f.value.peek().text);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "abc", "", "", "abc", "ab"}));
  // A new edit drops what could be redone.
  f.in().text({TextInputEvent::Kind::Commit, "x", 0});
  f.in().key(key(Key::Y, false, true));
  f.t.waitForIdle();
  EXPECT_EQ(f.value.peek().text, "abx");
}

TEST(TextEditing, DoubleClickTakesAWordAndDraggingSelects) {
  FieldFixture f;
  f.value.setValue(TextFieldValue{"once upon a time", {0, 0}});
  f.show();
  const Rect b = f.t.onNodeWithTag("field").boundsDp();
  const float y = (b.top + b.bottom) / 2;
  // "upon" starts about 40 dp in at 16 sp; the second click within the double-click time.
  f.t.click({b.left + 50, y});
  f.t.advanceTimeBy(100);
  f.t.click({b.left + 50, y});
  EXPECT_EQ(f.value.peek().selection, (TextRange{5, 9}));
  // Later, a drag from the start to past the end selects everything between.
  f.t.advanceTimeBy(1000);
  f.t.swipe({b.left + 1, y}, {b.right - 2, y});
  EXPECT_EQ(f.value.peek().selection, (TextRange{0, 16}));
  f.in().text({TextInputEvent::Kind::Commit, "x", 0});
  f.t.waitForIdle();
  EXPECT_EQ(f.value.peek().text, "x");
}

TEST(TextEditing, TheCaretBlinksOnlyWhileTheFieldHasFocus) {
  FieldFixture f;
  f.show();
  int invalidations = 0;
  f.t.composition().setInvalidationListener([&invalidations] { ++invalidations; });
  // Each half second the caret shows or hides: one redraw, nothing recomposed.
  const Rect b = f.t.onNodeWithTag("field").boundsDp();
  std::vector<int> caretPixels;
  for (int i = 0; i < 4; ++i) {
    const ImageBitmap img = f.t.render();
    caretPixels.push_back(countColour(img, 3, {b.left, b.top, b.left + 4, b.bottom}, Color::black()));
    f.t.advanceTimeBy(500);
  }
  EXPECT_EQ(invalidations, 4);
  EXPECT_GT(caretPixels[0], 0);
  EXPECT_EQ(caretPixels[1], 0);
  EXPECT_GT(caretPixels[2], 0);
  f.in().clearFocus();
  f.t.render();
  invalidations = 0;
  f.t.advanceTimeBy(3000);
  EXPECT_EQ(invalidations, 0);
  EXPECT_FALSE(frameClock(f.t.executor()).hasAwaiters());
}

TEST(TextEditing, ALongSingleLineStaysInItsFieldAndFollowsTheCaret) {
  FieldFixture f;
  f.outlined = true;
  f.singleLine = true;
  f.show();
  f.t.onNodeWithTag("field").performTextInput(std::string(80, 'w') + " end");
  f.t.advanceTimeBy(10);
  const Rect b = f.t.onNodeWithTag("field").boundsDp();
  EXPECT_NEAR(b.height(), 56, 0.5);
  const ImageBitmap img = f.t.render();
  const ColorScheme cs = ColorScheme::baselineLight();
  // Nothing of the text beyond the outline; the caret (in the primary colour) inside it.
  EXPECT_EQ(countColour(img, 3, {b.right + 1, b.top, 390, b.bottom}, cs.onSurface), 0);
  const Rect inner{b.left + 8, b.top + 18, b.right - 8, b.bottom - 18};
  EXPECT_GT(countColour(img, 3, inner, cs.primary), 10);
  f.t.saveSnapshot("text_field_single_line_scrolled");
  // Home brings the start back: the caret sits at the text's left edge.
  f.in().key(key(Key::Home));
  f.t.advanceTimeBy(10);
  const ImageBitmap home = f.t.render();
  EXPECT_GT(countColour(home, 3, {b.left + 14, inner.top, b.left + 20, inner.bottom}, cs.primary), 10);
}

}  // namespace
}  // namespace talvora::ui
