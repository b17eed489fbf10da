/*
 * Adds side padding in two steps, first the horizontal safe-drawing insets and then the extra
 * distance inside them.
 */
#include "mobile/shared-ios/screens/stage/ios_player_content_padding.hpp"

namespace talvora::shared::ios {

ui::Modifier iosPlayerHorizontalContentPadding(const ui::Modifier& modifier, ui::Dp extraPadding) {
  return modifier.safeDrawingPadding(ui::WindowInsetsSides::horizontal())
      .absolutePadding(extraPadding, ui::Dp(0), extraPadding, ui::Dp(0));
}

}  // namespace talvora::shared::ios
