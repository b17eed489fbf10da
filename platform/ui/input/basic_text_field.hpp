#pragma once

#include <functional>
#include <source_location>

#include "platform/ui/input/text_field_value.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/text/text_style.hpp"

namespace talvora::ui {

// The most UTF-16 units a field takes unless it says otherwise: room for any form's text,
// little enough that every edit, its undo history and its layout stay quick.
inline constexpr int kTextFieldMaxLength = 16384;

struct BasicTextFieldParams {
  Modifier modifier;
  bool enabled = true;
  bool singleLine = false;
  int minLines = 1;
  int maxLines = 0;     // 0: grows without limit
  TextStyle textStyle;  // resolved: size and family set
  Color textColor = Color::black();
  Color cursorColor = Color::black();
  Color selectionColor = Color(0x663D7BF7u);
  // Secure entry: every character shows as U+2022, assistive technology gets the mask, never
  // the text, nothing is copied or cut out of the field, and only committed text comes in
  // (no composing text or suggestions of the input method).
  bool password = false;
  // A password field that shows its text as typed; it stays secure otherwise.
  bool passwordRevealed = false;
  // The most UTF-16 units an edit leaves (typing, pasting, the input method, assistive
  // technology): one that would leave more is cut to its first maxLength units, a surrogate
  // pair that does not fit whole left out. The caller's own value is taken as it is.
  int maxLength = kTextFieldMaxLength;
  bool masked() const { return password && !passwordRevealed; }
};

// An editable paragraph: a pointer press focuses it and places the cursor; keys and the
// input method (commits and compositions) edit the value through onValueChange. The caller
// owns the value.
void BasicTextField(const TextFieldValue& value, std::function<void(const TextFieldValue&)> onValueChange,
                    BasicTextFieldParams params = {}, std::source_location loc = std::source_location::current());

// The text as a password field shows it: one bullet per character.
std::string passwordMask(std::string_view text);

}  // namespace talvora::ui
