/*
 * Builds the corner shapes once, in a function-local static, and returns that same object on each
 * call; five sizes share three radii: 6, 12 and 16 dp.
 */
#include "core/designsystem/shape_tokens.hpp"

namespace talvora::core::designsystem::tokens {

const ui::Shapes& TalvoraShapes() {
  static const ui::Shapes shapes = [] {
    ui::Shapes s;
    s.extraSmall = ui::RoundedCornerShape(ui::Dp(6));
    s.small = ui::RoundedCornerShape(ui::Dp(12));
    s.medium = ui::RoundedCornerShape(ui::Dp(12));
    s.large = ui::RoundedCornerShape(ui::Dp(16));
    s.extraLarge = ui::RoundedCornerShape(ui::Dp(16));
    return s;
  }();
  return shapes;
}

}  // namespace talvora::core::designsystem::tokens
