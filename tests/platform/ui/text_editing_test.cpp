#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text/utf16.hpp"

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

KeyEvent key(Key k, bool shift = false, bool ctrl = false) { return {.key = k, .shift = shift, .ctrl = ctrl}; }

// A field over a caller-owned value, as BasicTextField and OutlinedTextField callers hold it.
struct FieldFixture {
  UiTest t;
  MutableState<TextFieldValue> value = mutableStateOf(TextFieldValue{});
  MutableState<std::string> text = mutableStateOf(std::string());
  bool outlined = false;
  bool singleLine = false;
  int maxLength = kTextFieldMaxLength;

  void show() {
    t.setContent([this] {
      Themed(false, [&] {
        if (outlined) {
          OutlinedTextField(text.value(), [s = text](const std::string& v) mutable { s.setValue(v); },
                            {.modifier = Modifier().fillMaxWidth().testTag("field"),
                             .label = "Story",
                             .singleLine = singleLine,
                             .maxLength = maxLength});
        } else {
          TextStyle style = theme::typography().bodyLarge;
          BasicTextField(value.value(), [s = value](const TextFieldValue& v) mutable { s.setValue(v); },
                         {.modifier = Modifier().fillMaxWidth().testTag("field"),
                          .singleLine = singleLine,
                          .textStyle = LocalTextStyle.current().merge(style),
                          .maxLength = maxLength});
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

// Assistive technology's edits (an insert, a whole new text) and pasting each make a step
// of their own, and no path keeps more than the field's hundred steps.
TEST(TextEditing, EveryPathKeepsTheSameNumberOfUndoSteps) {
  struct Path {
    const char* name;
    std::function<void(FieldFixture&)> addOne;  // appends one "x"
  };
  const Path paths[] = {
      {"paste", [](FieldFixture& f) { f.in().key(key(Key::V, false, true)); }},
      {"bus insert",
       [](FieldFixture& f) {
         const int end = static_cast<int>(f.current().size());
         EXPECT_TRUE(f.t.onNodeWithTag("field").config().replaceText(end, end, "x"));
       }},
      {"bus text",
       [](FieldFixture& f) { EXPECT_TRUE(f.t.onNodeWithTag("field").config().setText(f.current() + "x")); }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    FieldFixture f;
    f.show();
    f.t.composition().clipboard()->setText("x");
    for (int i = 0; i < 150; ++i) path.addOne(f);
    f.t.waitForIdle();
    ASSERT_EQ(f.current(), std::string(150, 'x'));
    for (int i = 0; i < 150; ++i) f.in().key(key(Key::Z, false, true));
    f.t.waitForIdle();
    EXPECT_EQ(f.current(), std::string(50, 'x'));
    for (int i = 0; i < 150; ++i) f.in().key(key(Key::Y, false, true));
    f.t.waitForIdle();
    EXPECT_EQ(f.current(), std::string(150, 'x'));
  }
}

// Whatever brings text in, the field keeps at most its length: the edit's first units, a
// surrogate pair that does not fit whole left out.
TEST(TextEditing, EveryPathTakesAtMostTheFieldsLength) {
  const std::string smile = "\U0001F642";
  struct Case {
    const char* name;
    int maxLength;
    std::string before;  // the field's text, the caret at its end
    std::function<void(FieldFixture&)> edit;
    std::string after;
  };
  const std::string big(15000, 'b');
  const std::string huge(1 << 20, 'h');
  const auto paste = [](std::string t) {
    return [t](FieldFixture& f) {
      f.t.composition().clipboard()->setText(t);
      f.in().key(key(Key::V, false, true));
    };
  };
  const auto busText = [](std::string t) {
    return [t](FieldFixture& f) { EXPECT_TRUE(f.t.onNodeWithTag("field").config().setText(t)); };
  };
  const auto busInsert = [](int at, std::string t) {
    return [at, t](FieldFixture& f) { EXPECT_TRUE(f.t.onNodeWithTag("field").config().replaceText(at, at, t)); };
  };
  const auto commit = [](std::string t) {
    return [t](FieldFixture& f) { f.in().text({TextInputEvent::Kind::Commit, t, 0}); };
  };
  const Case cases[] = {
      {"a paste of 15000 into 12000", 12000, "", paste(big), big.substr(0, 12000)},
      {"a paste that fills the rest", 12000, std::string(11990, 'a'), paste(big),
       std::string(11990, 'a') + std::string(10, 'b')},
      {"the bus's text of 1 MiB", kTextFieldMaxLength, "", busText(huge), huge.substr(0, kTextFieldMaxLength)},
      {"the bus's insert at the start pushes the end out", 6, "abcdef", busInsert(0, "XY"), "XYabcd"},
      {"typing into a full field", 6, "abcdef", commit("g"), "abcdef"},
      {"a pair that does not fit whole", 5, "abc", commit(smile + "d"), "abc" + smile},
      {"a pair cut in half is left out", 4, "abc", commit(smile), "abc"},
      {"the bus's text cut before a pair", 3, "", busText("ab" + smile), "ab"},
      {"within the length", 12000, "abc", paste("def"), "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool outlined : {false, true}) {
      FieldFixture f;
      f.outlined = outlined;
      f.maxLength = c.maxLength;
      const int end = static_cast<int>(c.before.size());
      f.value.setValue(TextFieldValue{c.before, {end, end}});
      f.text.setValue(c.before);
      f.show();
      f.in().key(key(Key::End, false, true));
      c.edit(f);
      f.t.waitForIdle();
      EXPECT_EQ(f.current().size(), c.after.size()) << outlined;
      EXPECT_TRUE(f.current() == c.after) << outlined << ": " << f.current().substr(0, 40);
      if (!outlined) {
        const TextRange s = f.value.peek().selection;
        EXPECT_LE(std::max(s.start, s.end), static_cast<int>(platform::text::utf16Length(c.after)));
      }
    }
  }
}

// A single line far longer than what is laid out of it at once: clicks and typing land
// where they would in the whole text, wherever the caret has taken the line.
TEST(TextEditing, AVeryLongSingleLineEditsAroundTheCaretAnywhere) {
  std::string line;
  for (int i = 0; i < 2500; ++i) line += "w" + std::to_string(i) + " ";
  const auto startOf = [&](int word) {
    return word == 0 ? 0 : static_cast<int>(line.find(" w" + std::to_string(word) + " ")) + 1;
  };
  FieldFixture f;
  f.singleLine = true;
  f.value.setValue(TextFieldValue{line, {0, 0}});
  f.show();
  const Rect b = f.t.onNodeWithTag("field").boundsDp();
  const float y = (b.top + b.bottom) / 2;
  // The caret at a word's start and the view scrolled to show it at the right edge: a
  // double click just left of it takes the word before.
  for (const int word : {1200, 2499, 700}) {
    SCOPED_TRACE(word);
    const int at = startOf(word);
    f.value.setValue(TextFieldValue{line, {0, 0}});
    f.t.render();
    f.value.setValue(TextFieldValue{line, {at, at}});
    f.t.render();
    f.t.advanceTimeBy(1000);
    f.t.click({b.right - 20, y});
    f.t.advanceTimeBy(100);
    f.t.click({b.right - 20, y});
    const int before = startOf(word - 1);
    EXPECT_EQ(f.value.peek().selection, (TextRange{before, at - 1}));
  }
  // Typing at the end, and at the start after Home.
  f.in().key(key(Key::End));
  f.in().text({TextInputEvent::Kind::Commit, "!", 0});
  f.in().key(key(Key::Home));
  f.in().text({TextInputEvent::Kind::Commit, "^", 0});
  f.t.waitForIdle();
  EXPECT_TRUE(f.value.peek().text == "^" + line + "!");
  // The view came back from the end: it stops where the caret shows, after the "^", at
  // the field's left edge.
  f.t.render();
  f.t.advanceTimeBy(1000);
  f.t.click({b.left + 1, y});
  EXPECT_EQ(f.value.peek().selection, (TextRange{1, 1}));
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
