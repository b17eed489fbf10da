#include <gtest/gtest.h>

#include <string>

#include "core/designsystem/color_tokens.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/resources/resources.hpp"

namespace {

using talvora::ui::Color;
using talvora::ui::ImageBitmap;
namespace tokens = talvora::core::designsystem::tokens;

// The darkest channel sum the ink and the scheme's darkest surfaces reach, with the glows.
int brightness(std::uint32_t argb) { return ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF); }

TEST(BundledImages, BothBackgroundsArePhoneSizedDarkPictures) {
  const int ink = brightness(tokens::TalvoraDarkColorScheme().background.argb);
  using talvora::shared::ios::resources::Res;
  for (const talvora::ui::ImageResource* resource :
       {&Res::drawable::talvora_bg(), &Res::drawable::talvora_player_bg()}) {
    SCOPED_TRACE(resource->key);
    const ImageBitmap image = talvora::ui::imageResource(*resource);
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
