/*
 * Appends both side distances to the caller's modifier, so they add up: an inset of 44 and the
 * default 16 give 60.
 */
#include "mobile/shared-ios/screens/player/transcript/player_content_padding.hpp"

namespace talvora::shared::ios {

ui::Modifier iosPlayerHorizontalContentPadding(const ui::Modifier& modifier, ui::Dp extraPadding) {
  return modifier.safeDrawingPadding(ui::WindowInsetsSides::horizontal()).padding(extraPadding, ui::Dp(0));
}

}  // namespace talvora::shared::ios
