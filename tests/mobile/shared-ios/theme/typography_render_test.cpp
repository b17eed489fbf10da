/*
 * Checks text on two levels: the bundled font files, laid out directly by layoutText, and the
 * theme's text styles, composed inside TalvoraTheme and measured through a UiTest. The font tests
 * go through layoutAt, which fixes size and density so that two results differ only by face,
 * weight or text. The theme tests tag each Text and read its bounds back in dp, so the expected
 * sizes are the styles' own numbers. The last test draws a specimen of the styles in both colour
 * schemes and saves a snapshot of each.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/designsystem/tokens.hpp"
#include "mobile/shared-ios/theme/talvora_faces.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace {

using namespace talvora::ui;
using namespace talvora::shared::ios;
namespace tokens = talvora::core::designsystem::tokens;
using talvora::ui::testing::UiTest;
using talvora::ui::testing::UiTestOptions;

constexpr const char* kSample = "Handgloves quartz 1984";

// Lays the text out without any composition. Size and density stay fixed, so the widths from two
// calls can be compared with each other.
TextLayoutResult layoutAt(TalvoraTypeFace face, int weight, const std::string& text = kSample) {
  TextLayoutInput in;
  in.text = text;
  in.style.fontFamily = talvoraFaces()[face];
  in.style.fontSize = Sp(20);
  in.style.fontWeight = FontWeight{weight};
  in.density = Density{2, 1};
  return layoutText(in);
}

struct FamilyRow {
  TalvoraTypeFace face;
  const char* family;  // as the font file names itself
};
const FamilyRow kFamilies[] = {
    {TalvoraTypeFace::Display, "Fraunces"},
    {TalvoraTypeFace::Ui, "Inter"},
    {TalvoraTypeFace::Prose, "Source Serif 4 Variable"},
};

TEST(BundledFonts, EachFamilyIsItsOwnFileAndGrowsWiderFromWeight400To700) {
  for (const FamilyRow& row : kFamilies) {
    SCOPED_TRACE(row.family);
    // front() needs at least one entry in the face's font list. Only that first file is registered
    // and checked here.
    const std::string path = talvoraFaces()[row.face].fonts().front().path;
    // Registering returns the name found in the file, so two faces that point at the same file by
    // mistake fail here.
    EXPECT_EQ(registerFontFile(path), row.family);
    const TextLayoutResult regular = layoutAt(row.face, 400), bold = layoutAt(row.face, 700);
    // A missing glyph would be measured as a substitute, and the widths below would then say
    // little about the face.
    EXPECT_EQ(regular.unknownGlyphs(), 0);
    // The weight axis moves the advances: bold is wider by more than rounding.
    EXPECT_GT(bold.naturalWidth(), regular.naturalWidth() * 1.02f)
        << regular.naturalWidth() << " vs " << bold.naturalWidth();
    // The middle weights lie between.
    const float medium = layoutAt(row.face, 500).naturalWidth(), semi = layoutAt(row.face, 600).naturalWidth();
    // Neighbouring weights may come out equally wide, so these steps allow equality. Only 400 to
    // 700 must show clear growth: a regular width of 200 needs a bold one above 204.
    EXPECT_LE(regular.naturalWidth(), medium);
    EXPECT_LE(medium, semi);
    EXPECT_LE(semi, bold.naturalWidth());
  }
}

TEST(BundledFonts, JoinedFrauncesCoversLatinExtendedAndVietnamese) {
  // Polish, then Turkish and Romanian, then Vietnamese with its stacked accents.
  for (const char* text : {"Zażółć gęślą jaźń", "Şeftali ţară", "Tiếng Việt đẹp quá"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(layoutAt(TalvoraTypeFace::Display, 400, text).unknownGlyphs(), 0);
    // Letters taken from a source without a weight axis would be equally wide at 400 and 700, so
    // this also shows that the added characters follow the weight.
    EXPECT_GT(layoutAt(TalvoraTypeFace::Display, 700, text).naturalWidth(),
              layoutAt(TalvoraTypeFace::Display, 400, text).naturalWidth());
  }
}

// Bounds of a text laid out in a theme style, in dp.
Rect measured(UiTest& test, const std::string& tag) { return test.onNodeWithTag(tag).boundsDp(); }

TEST(ThemeTypography, LineHeightSetsEveryLineBox) {
  UiTest test(UiTestOptions{.density = 2});
  test.setContent([&] {
    TalvoraTheme(false, [&] {
      Column([&] {
        Text("One\nTwo\nThree", {.modifier = Modifier().testTag("body"), .style = theme::typography().bodyLarge});
        Text("One\nTwo", {.modifier = Modifier().testTag("display"), .style = theme::typography().displayLarge});
        Text("One\nTwo\nThree\nFour", {.modifier = Modifier().testTag("prose"), .style = TalvoraProseBody()});
        Text("SPEAKER", {.modifier = Modifier().testTag("speaker"), .style = TalvoraProseSpeaker()});
      });
    });
  });
  // The height is the line count times the style's line height: 3 x 24 = 72, 2 x 66 = 132, 4 x 30
  // = 120 and a single line of 18. The first and last lines get their full box too. The tolerance
  // of 0.5 dp is one pixel at density 2.
  EXPECT_NEAR(measured(test, "body").height(), 3 * 24, 0.5f);
  EXPECT_NEAR(measured(test, "display").height(), 2 * 66, 0.5f);
  EXPECT_NEAR(measured(test, "prose").height(), 4 * 30, 0.5f);
  EXPECT_NEAR(measured(test, "speaker").height(), 18, 0.5f);
}

TEST(ThemeTypography, LetterSpacingWidensEachLetter) {
  UiTest test(UiTestOptions{.density = 2});
  const std::string text = "ABCDEFGHIJ";  // ten letters
  test.setContent([&] {
    TalvoraTheme(false, [&] {
      Column([&] {
        const TextStyle label = theme::typography().labelMedium;  // 0.5 sp
        // Only the spacing differs between the two copies, so the glyph widths cancel out when one
        // width is subtracted from the other.
        TextStyle unspaced = label;
        unspaced.letterSpacing = Sp(0);
        Text(text, {.modifier = Modifier().testTag("label"), .style = label});
        Text(text, {.modifier = Modifier().testTag("label0"), .style = unspaced});
        TextStyle speaker0 = TalvoraProseSpeaker();  // 1.2 sp
        speaker0.letterSpacing = Sp(0);
        Text(text, {.modifier = Modifier().testTag("speaker"), .style = TalvoraProseSpeaker()});
        Text(text, {.modifier = Modifier().testTag("speaker0"), .style = speaker0});
      });
    });
  });
  EXPECT_NEAR(measured(test, "label").width() - measured(test, "label0").width(), 10 * 0.5f, 1.0f);
  // The space after the last letter counts as well: ten times 1.2 is 12 dp, while nine gaps would
  // give 10.8 and miss the 1 dp tolerance.
  EXPECT_NEAR(measured(test, "speaker").width() - measured(test, "speaker0").width(), 10 * 1.2f, 1.0f);
}

// Must be composed inside TalvoraTheme, as its styles and colours come from the theme. The Surface
// fills the frame and the Column keeps 16 dp clear at the edges, which leaves plain background for
// the pixel check in the test below.
void Specimen() {
  const Typography& t = theme::typography();
  Surface({.modifier = Modifier().fillMaxSize(), .color = theme::colorScheme().background}, [&] {
    Column({.modifier = Modifier().fillMaxSize().padding(Dp(16)), .verticalArrangement = Arrangement::spacedBy(Dp(2))},
           [&] {
             Text("Display", {.style = t.displayLarge});
             Text("Display medium", {.style = t.displayMedium});
             Text("Headline large", {.style = t.headlineLarge});
             Text("Headline small", {.style = t.headlineSmall});
             Text("Title large", {.style = t.titleLarge});
             Text("Title medium · title small", {.style = t.titleMedium});
             Text("Body large: the lantern swung in the dark.", {.style = t.bodyLarge});
             Text("Body medium: Zażółć gęślą jaźń — Tiếng Việt", {.style = t.bodyMedium});
             Text("LABEL LARGE · LABEL SMALL", {.style = t.labelLarge});
             Text("THE ARCHIVIST", {.color = theme::colorScheme().primary, .style = TalvoraProseSpeaker()});
             Text(
                 "The door gave way at last, and the smell of old paper rolled out to meet her. Somewhere "
                 "below, a clock she had never wound was ticking.",
                 {.style = TalvoraProseBody()});
             Row({.horizontalArrangement = Arrangement::spacedBy(Dp(8))}, [&] {
               Button([] {}, [] { Text("Continue"); });
               OutlinedButton([] {}, [] { Text("Back"); });
             });
           });
  });
}

TEST(ThemeTypography, SpecimenInBothSchemes) {
  for (bool dark : {false, true}) {
    UiTest test(UiTestOptions{.darkTheme = dark});
    // No dark flag is passed here, unlike in the tests above, so the theme has to take the scheme
    // from the darkTheme option.
    test.setContent([] { TalvoraTheme([] { Specimen(); }); });
    const ImageBitmap frame = test.render();
    const ColorScheme& scheme = dark ? tokens::TalvoraDarkColorScheme() : tokens::TalvoraLightColorScheme();
    // This pixel near the bottom left corner lies within the padding, where only the background is
    // drawn, so its colour can be compared exactly.
    EXPECT_EQ(frame.pixel(2, frame.height() - 2), scheme.background.argb);
    test.saveSnapshot(dark ? "theme_specimen_dark" : "theme_specimen_light");
  }
}

}  // namespace
