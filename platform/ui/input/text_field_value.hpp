#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora::ui {

// A range of UTF-16 code unit offsets; start may be after end (a backwards selection).
struct TextRange {
  int start = 0, end = 0;
  int min() const { return start < end ? start : end; }
  int max() const { return start < end ? end : start; }
  bool collapsed() const { return start == end; }
  bool operator==(const TextRange&) const = default;
};

// The content of a text field: its text, the selection (the cursor when collapsed) and the
// range the input method is still composing, all in UTF-16 code units.
struct TextFieldValue {
  std::string text;
  TextRange selection;
  std::optional<TextRange> composition;
  bool operator==(const TextFieldValue&) const = default;
};

// Edits as the keyboard and the input method ask for them. Offsets are kept inside the text
// and never split a surrogate pair.
namespace editing {
TextFieldValue normalized(TextFieldValue v);
// Replaces the composition (or else the selection) with text; the cursor goes after it.
TextFieldValue commitText(const TextFieldValue& v, std::string_view text);
// Replaces the composition (or else the selection) with text and marks it as composing;
// cursor is the caret inside text (UTF-16 units).
TextFieldValue setComposingText(const TextFieldValue& v, std::string_view text, int cursor);
TextFieldValue deleteBackward(const TextFieldValue& v);
TextFieldValue deleteForward(const TextFieldValue& v);
TextFieldValue moveCursor(const TextFieldValue& v, int direction, bool extendSelection);
TextFieldValue moveToEdge(const TextFieldValue& v, bool toEnd, bool extendSelection);
TextFieldValue selectAll(const TextFieldValue& v);
// Moves the cursor (or the selection's moving end) to an offset.
TextFieldValue moveTo(const TextFieldValue& v, int offset, bool extendSelection);
// By words, as the text layer breaks them: forward to the next word's end, backward to the
// previous word's start.
TextFieldValue moveWord(const TextFieldValue& v, int direction, bool extendSelection);
// Deletes the selection, else back to the previous word's start or on to the next word's end.
TextFieldValue deleteWord(const TextFieldValue& v, int direction);
// The word at offset, or the run of spaces or punctuation between two words.
TextRange wordAt(std::string_view text, int offset);
}  // namespace editing

}  // namespace talvora::ui
