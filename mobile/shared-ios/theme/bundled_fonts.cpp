/*
 * Joins the bundle directory macro, fixed resource folders and the font's key; no check that the
 * file exists.
 */
#include "mobile/shared-ios/theme/bundled_fonts.hpp"

namespace talvora::shared::ios {

std::filesystem::path bundledFontPath(const BundledFont& font) {
  return std::filesystem::path(TALVORA_THEME_BUNDLE_DIR) / "talvora.shared.ios.resources" / "font" /
         (font.key + ".ttf");
}

}  // namespace talvora::shared::ios
