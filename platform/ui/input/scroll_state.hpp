#pragma once

#include <source_location>

#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

// The position of a scrolling container, in pixels from its start. Kept by the caller
// (rememberScrollState) so that the position survives recomposition.
class ScrollState {
 public:
  explicit ScrollState(float initial = 0) : value_(initial) {}

  float value() const { return value_.value(); }
  float maxValue() const { return max_; }
  float viewportSize() const { return viewport_; }
  // Moves by delta within 0..maxValue; returns how much it moved.
  float scrollBy(float delta);
  void scrollTo(float v);
  bool canScrollForward() const { return value_.peek() < max_; }
  bool canScrollBackward() const { return value_.peek() > 0; }

  // Set by the container's layout.
  void setBounds(float maxValue, float viewport);

 private:
  MutableState<float> value_;
  float max_ = 0;
  float viewport_ = 0;
};

struct Density;
// Pixels one wheel notch scrolls.
float wheelStepPx(const Density& d);

ScrollState& rememberScrollState(float initial = 0, std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
