#pragma once
// The player's side padding: every row of the player, its sheets and its cards that holds
// text or controls keeps clear of the display's sides by the window's left and right
// safe-drawing insets and then a common extra distance.

#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/units.hpp"

namespace talvora::shared::ios {

// The modifier followed by the left and right safe-drawing insets of the window (nothing
// above or below), then extraPadding on the left and on the right.
ui::Modifier iosPlayerHorizontalContentPadding(const ui::Modifier& modifier = {}, ui::Dp extraPadding = ui::Dp(16));

}  // namespace talvora::shared::ios
