#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "platform/ui/input/basic_text_field.hpp"
#include "platform/ui/input/text_field_value.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/content.hpp"
#include "platform/ui/text/text_style.hpp"

namespace talvora::ui {

struct OutlinedTextFieldParams {
  Modifier modifier;
  bool enabled = true;
  // Sits in the field while it is empty and unfocused, and on the outline otherwise.
  std::optional<std::string> label;
  // Shown in an empty field once the label has floated (or always, without a label).
  std::optional<std::string> placeholder;
  Content trailing;                           // at the end of the field, vertically centred
  std::optional<std::string> supportingText;  // below the outline
  bool singleLine = false;
  int minLines = 1;  // multi-line fields start this many lines high and grow
  int maxLines = 0;  // 0: no limit
  // Secure entry: shows every character as U+2022; the value is hidden from assistive
  // technology, never copied to the clipboard, and only committed text comes in (no composing
  // text or suggestions of the input method).
  bool password = false;
  // A password field that shows its text as typed; still never copied, and masked for
  // assistive technology.
  bool passwordRevealed = false;
  int maxLength = kTextFieldMaxLength;  // see BasicTextFieldParams
  std::optional<TextStyle> textStyle;   // the theme's bodyLarge
};

// The outlined text field: 56 dp high at least, 280 dp wide unless its constraints say
// otherwise. Return inserts a line break in a multi-line field.
void OutlinedTextField(const TextFieldValue& value, std::function<void(const TextFieldValue&)> onValueChange,
                       OutlinedTextFieldParams params = {}, std::source_location loc = std::source_location::current());
// The same for callers that own only the text: caret and selection are kept by the field;
// a text set by the caller that differs from the field's places the caret at its end.
void OutlinedTextField(const std::string& value, std::function<void(const std::string&)> onValueChange,
                       OutlinedTextFieldParams params = {}, std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
