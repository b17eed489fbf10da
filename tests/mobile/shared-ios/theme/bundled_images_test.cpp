#include <gtest/gtest.h>

#include <string>

#include "core/designsystem/color_tokens.hpp"
#include "platform/ui/draw/image_bitmap.hpp"

namespace {

using talvora::ui::Color;
using talvora::ui::ImageBitmap;
namespace tokens = talvora::core::designsystem::tokens;

std::string drawable(const std::string& key) {
  return std::string(TALVORA_TEST_BUNDLE_DIR) + "/talvora.shared.ios.resources/drawable/" + key + ".png";
}

// The darkest channel sum the ink and the scheme's darkest surfaces reach, with the glows.
int brightness(std::uint32_t argb) { return ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF); }

TEST(BundledImages, BothBackgroundsArePhoneSizedDarkPictures) {
  const int ink = brightness(tokens::TalvoraDarkColorScheme().background.argb);
  for (const char* key : {"talvora_bg", "talvora_player_bg"}) {
    SCOPED_TRACE(key);
    const ImageBitmap image = ImageBitmap::loadPng(drawable(key));
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width(), 1170);
    EXPECT_EQ(image.height(), 2532);
    // Light text goes over them: every pixel of a coarse grid stays dark, and they are not flat.
    int darkest = 765, lightest = 0;
    for (int y = 0; y < image.height(); y += 97)
      for (int x = 0; x < image.width(); x += 89) {
        const std::uint32_t p = image.pixel(x, y);
        EXPECT_EQ(p >> 24, 0xFFu);
        darkest = std::min(darkest, brightness(p));
        lightest = std::max(lightest, brightness(p));
      }
    EXPECT_GE(darkest, ink / 2);
    EXPECT_LT(lightest, 3 * 128);
    EXPECT_GT(lightest - darkest, 40);
  }
}

}  // namespace
