// Text painted without Cairo's glyph compositor must come out byte for byte as Cairo paints
// it, and leave to Cairo what it cannot be sure of.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/text/glyph_paint.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

// Turns the own glyph painter off for as long as the guard lives. The destructor always turns it
// on rather than restoring an earlier setting, so an inner guard would end an outer one early.
struct PaintingOff {
  PaintingOff() { detail::setGlyphPainting(false); }
  ~PaintingOff() { detail::setGlyphPainting(true); }
};

// Scripts, sizes, weights, colours with and without alpha, ellipsis and positions off the
// pixel grid.
void Sampler(bool dark) {
  // The padding of 7.3 dp starts the text between pixels: at 7.3 px for density 1 and at 10.95 px
  // for density 1.5.
  testing::DemoTheme(dark, [&] {
    Column(Modifier().fillMaxSize().padding(Dp(7.3f)), [&] {
      Text("Harbour lights over the quay, fifty-three ships", {.style = theme::typography().titleLarge});
      Text("A tale of moonlit harbours, a lost map and the people who keep looking for it, told in turns",
           {.color = Color(0x99203040u), .maxLines = 2, .overflow = TextOverflow::Ellipsis});
      Text("Bold kerning: AV To Wa Yo ff fi",
           {.fontWeight = FontWeight::Bold(), .style = theme::typography().bodyLarge});
      Text("مرحبا بالعالم، هذه قصة", {.color = Color(0xFFC02020u)});
      Text("नमस्ते दुनिया कहानी", {.style = theme::typography().bodySmall});
      Text("物語の始まり 故事开始", {.color = Color(0x40000000u)});
      Text("Stars ★ and ✓ marks 🙂 beside them", {});
      Box(Modifier().absoluteOffset(Dp(0.5f), Dp(0.33f)), [] { Text("Half a pixel off the grid", {}); });
      Text("tiny text at the smallest size", {.style = theme::typography().labelSmall});
    });
  });
}

// One screen to compare: the name labels a failure, the options build both UiTests alike, and
// content receives whether the theme is dark.
struct Case {
  std::string name;
  UiTestOptions options;
  std::function<void(bool)> content;
};

TEST(GlyphPaint, TextComesOutAsCairoPaintsIt) {
  // Made once and shared by both renderings, so any difference comes from painting, not from the
  // data. The story list cases capture these by reference, so they must outlive the cases.
  const auto stories = testing::demoStories(12);
  const std::vector<ImageBitmap> covers = testing::demoPictures(2, 200, 112);
  std::vector<Case> cases;
  for (const float density : {1.0f, 1.5f, 2.0f, 3.0f}) {
    const std::string at = " at " + std::to_string(density);
    cases.push_back({"sampler" + at, {.width = Dp(360), .height = Dp(420), .density = density}, Sampler});
    cases.push_back({"sign-in" + at, {.density = density}, [](bool dark) {
                       testing::DemoTheme(dark, [] { testing::SignInDemo(); });
                     }});
    // Joined Arabic letters: their images meet where their outlines do not.
    cases.push_back({"sign-in right to left" + at,
                     {.density = density, .layoutDirection = LayoutDirection::Rtl},
                     [](bool dark) { testing::DemoTheme(dark, [] { testing::SignInDemo(true); }); }});
    cases.push_back({"story list" + at, {.density = density}, [&](bool dark) {
                       auto& state = rememberLazyListState();
                       testing::DemoTheme(dark, [&] { testing::StoryListDemo(stories, covers, state, dark); });
                     }});
  }
  // Read before the loop, since the counter runs across tests and just its growth here proves
  // anything.
  const std::uint64_t paintedBefore = detail::glyphRunsPainted();
  for (const Case& c : cases) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(c.name + (dark ? " dark" : " light"));
      // Two compositions with equal options, so that neither picture depends on what the other has
      // already drawn.
      UiTest cairoOnly(c.options), own(c.options);
      for (UiTest* t : {&cairoOnly, &own}) t->setContent([&] { c.content(dark); });
      ImageBitmap expected;
      {
        // The inner block ends the guard before own renders below. Were it still alive there,
        // Cairo would be compared with Cairo and the test would pass for nothing.
        PaintingOff off;
        expected = cairoOnly.renderDamaged();
      }
      EXPECT_EQ(testing::pixelDifference(own.renderDamaged(), expected), "");
    }
  }
  // The comparison above says nothing unless the own painter drew.
  EXPECT_GT(detail::glyphRunsPainted(), paintedBefore);
}

// Straight onto a surface: transforms Cairo works out apart (scales, half pixels, a turn)
// and a clip of several whole-pixel rectangles.
TEST(GlyphPaint, GlyphsUnderEveryTransformAndARegionClip) {
  struct Transform {
    const char* name;
    cairo_matrix_t m;
  };
  // In radians, about 28.6 degrees. The matrices list xx, yx, xy, yy, x0, y0, so the turned one
  // has its sine second and its negated sine third.
  const double turn = 0.5;
  const std::vector<Transform> transforms{
      {"identity", {1, 0, 0, 1, 0, 0}},
      {"half pixel", {1, 0, 0, 1, 10.5, 20.5}},
      {"scale 3", {3, 0, 0, 3, 2.25, 7.75}},
      {"scale 1.5", {1.5, 0, 0, 1.5, 0.4, 0.6}},
      {"turned", {std::cos(turn), std::sin(turn), -std::sin(turn), std::cos(turn), 40, 10}},
  };
  // Three opaque colours, one at about half alpha and one at 0x10 of 0xFF, where small rounding
  // differences in blending would show.
  const std::vector<std::uint32_t> colours{0xFF000000u, 0xFFFFFFFFu, 0xFF3366CCu, 0x80FF8000u, 0x10101010u};
  constexpr int kWidth = 320, kHeight = 120;
  for (const Transform& t : transforms) {
    for (const std::uint32_t colour : colours) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(colour));
      std::vector<std::uint32_t> pixels[2];
      for (int pass = 0; pass < 2; ++pass) {
        pixels[pass].assign(kWidth * kHeight, 0xFF808080u);
        // Cairo's ARGB32 is premultiplied, so no channel may exceed the alpha: 0x40, 0x20 and 0x10
        // all stay below 0x80. As 320 is no multiple of 7, the pattern shifts from row to row
        // instead of forming columns.
        for (int i = 0; i < kWidth * kHeight; i += 7) pixels[pass][i] = 0x80402010u;  // some see-through pixels
        // The surface draws straight into the vector's memory, so the vector must not be resized
        // before the surface is destroyed.
        cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels[pass].data()),
                                                                 CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        cairo_t* cr = cairo_create(s);
        // The rectangles leave a gap from x = 150 to 170 that text has to skip. They are clipped
        // before the matrix is set; under the turned or fractional matrices their edges would
        // leave the pixel grid.
        cairo_rectangle(cr, 0, 0, 150, 80);
        cairo_rectangle(cr, 170, 10, 140, 100);
        cairo_clip(cr);
        cairo_set_matrix(cr, &t.m);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 15);
        // A font made from a real face rather than the name's stand-in, as the app's text
        // sets fonts: taken through a context of its own.
        cairo_t* other = cairo_create(s);
        cairo_set_scaled_font(other, cairo_get_scaled_font(cr));
        cairo_set_scaled_font(cr, cairo_get_scaled_font(other));
        cairo_destroy(other);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        // With glyphs null on entry Cairo allocates the array, which is why it is freed with
        // cairo_glyph_free below. Positions are in user space, and the start at 3.3, 24.6 is
        // fractional even under the identity matrix.
        cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 3.3, 24.6, "Wavy glyphs, overlapping: ffi AVA", -1,
                                         &glyphs, &count, nullptr, nullptr, nullptr);
        const Color c(colour);
        // Both passes need the same colour: cairo_show_glyphs takes it from the source, while
        // paintGlyphs is also handed it as c.
        cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
        if (pass == 0) {
          cairo_show_glyphs(cr, glyphs, count);
        } else {
          // The return value must be true: false means the glyphs were left to Cairo, and this
          // pass draws them in no other way.
          EXPECT_TRUE(paintGlyphs(cr, glyphs, count, c));
        }
        cairo_glyph_free(glyphs);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
      }
      // Compares the whole buffers, so a pixel touched outside the clip fails as surely as a wrong
      // one inside a glyph.
      EXPECT_TRUE(pixels[0] == pixels[1]);
    }
  }
}

TEST(GlyphPaint, LeavesToCairoWhatItCannotPaintTheSame) {
  std::vector<std::uint32_t> pixels(64 * 32, 0);
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                           CAIRO_FORMAT_ARGB32, 64, 32, 64 * 4);
  // Placed at 4, 20, within the 30 by 30 rectangles below, so a refusal there is not for want of
  // anything to draw.
  cairo_glyph_t glyph{36, 4, 20};
  struct Setting {
    const char* name;
    std::function<void(cairo_t*)> apply;
  };
  const std::vector<Setting> declined{
      {"no clip", [](cairo_t*) {}},
      {"a clip off the pixel grid",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 0.5, 0, 30, 30);
         cairo_clip(cr);
       }},
      {"a round clip",
       [](cairo_t* cr) {
         // 6.3 is just over two pi (6.283), so the arc closes into a full circle.
         cairo_arc(cr, 16, 16, 12, 0, 6.3);
         cairo_clip(cr);
       }},
      {"another operator",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 0, 0, 30, 30);
         cairo_clip(cr);
         cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
       }},
      {"a group",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 0, 0, 30, 30);
         cairo_clip(cr);
         // Sends later drawing to an intermediate surface. The group is not popped, so it goes
         // away with the context and nothing of it reaches s.
         cairo_push_group(cr);
       }},
  };
  for (const Setting& setting : declined) {
    SCOPED_TRACE(setting.name);
    cairo_t* cr = cairo_create(s);
    setting.apply(cr);
    cairo_set_font_size(cr, 12);
    EXPECT_FALSE(paintGlyphs(cr, &glyph, 1, Color::black()));
    cairo_destroy(cr);
  }
  // Declining must also leave the surface untouched: the caller then draws through Cairo, and
  // half-painted glyphs would be blended twice.
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; }));
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace talvora::ui
