#pragma once
// What a screen reader asks the window to do with one of its accessibles, from the bridge's
// thread to the window's loop.

#include <string>

namespace talvora::ui::accessibility {

struct Request {
  enum class Kind {
    Snapshot,     // registered: take the first snapshot
    Click,        // the node's action
    ReplaceText,  // characters [start, end) of the field's text by text
    Focus,
    SetValue,  // the range's value to value
  };
  Kind kind = Kind::Snapshot;
  int id = 0;
  int start = 0, end = 0;
  std::string text;
  double value = 0;
};

}  // namespace talvora::ui::accessibility
