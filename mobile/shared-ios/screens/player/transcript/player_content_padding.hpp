#pragma once
// The player's side padding: every row of the player, its sheets and its cards keeps its
// content clear of the display's sides (bars, cut-outs, keyboard) and at a common distance
// from the edges.

#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/units.hpp"

namespace talvora::shared::ios {

// The window's left and right safe-drawing insets, then extraPadding on both sides;
// nothing above or below.
ui::Modifier iosPlayerHorizontalContentPadding(const ui::Modifier& modifier, ui::Dp extraPadding = ui::Dp(16));

}  // namespace talvora::shared::ios
