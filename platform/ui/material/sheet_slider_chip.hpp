#pragma once
// Material modal bottom sheet, slider and filter chip.

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

struct ModalBottomSheetParams {
  Modifier modifier;                    // of the sheet's column
  std::optional<Shape> shape;           // extra large top corners
  std::optional<Color> containerColor;  // surfaceContainerLow
  std::optional<Color> scrimColor;      // scrim at 32 %
  bool dragHandle = true;
  Dp maxWidth{640};
  std::string title;  // names the sheet to screen readers
};
namespace BottomSheetDefaults {
// Room left above a sheet at its tallest, below the window's top inset, for the scrim tap.
inline constexpr Dp TopGap{72};
}  // namespace BottomSheetDefaults

// A sheet over a scrim at the bottom of the window, above everything. It is shown while the
// caller calls it; a tap on the scrim and a downward swipe of the sheet call
// onDismissRequest (the caller then stops showing it). Content is a column whose height is
// bounded by the tallest the sheet allows, so fillMaxHeight(fraction) takes a share of it.
void ModalBottomSheet(std::function<void()> onDismissRequest, ModalBottomSheetParams params, Content content,
                      std::source_location loc = std::source_location::current());

struct SliderParams {
  Modifier modifier;
  bool enabled = true;
  std::function<void()> onValueChangeFinished;  // once when the pointer lets go
};
// A continuous slider over 0..1: a press moves the thumb there, a drag follows the pointer;
// onValueChange gets every new value. It shows the value it is given.
void Slider(float value, std::function<void(float)> onValueChange, SliderParams params = {},
            std::source_location loc = std::source_location::current());

struct FilterChipParams {
  Modifier modifier;
  bool enabled = true;
};
// A 32 dp chip that shows a check mark and the secondary container colour while selected.
void FilterChip(bool selected, std::function<void()> onClick, const std::string& label, FilterChipParams params = {},
                std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
