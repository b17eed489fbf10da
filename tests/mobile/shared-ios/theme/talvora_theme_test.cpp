/*
 * Checks the theme by composing small contents and comparing what they can read from it with the
 * design tokens. A probe run inside the composition copies the current scheme, type, shapes and
 * prose styles into a struct on the test's stack, and the assertions then compare that copy with
 * the tokens or with a table of expected styles. Font checks go through the file name of a
 * family's first font, which serves as its resource key. The appearance test also reads a rendered
 * pixel, so it covers both the value handed to content and the colour drawn.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/designsystem/tokens.hpp"
#include "mobile/shared-ios/resources/res.hpp"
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

// What the content below a theme saw in its latest composition.
struct Seen {
  // Empty until record has run, so a test can tell that the content was composed at all. Each
  // later composition overwrites the values; a test that compares two appearances has to copy the
  // first one out beforehand.
  std::optional<ColorScheme> scheme;
  std::optional<Typography> typography;
  std::optional<Shapes> shapes;
  std::optional<TextStyle> proseBody, proseSpeaker, textStyle;
};

// Has to be called from inside setContent, and below TalvoraTheme when the theme's values are
// wanted, because these are read from the composition at the point of the call.
void record(Seen& seen) {
  seen.scheme = theme::colorScheme();
  seen.typography = theme::typography();
  seen.shapes = theme::shapes();
  seen.proseBody = TalvoraProseBody();
  seen.proseSpeaker = TalvoraProseSpeaker();
  seen.textStyle = LocalTextStyle.current();
}

// Gives an empty string when the style has no family, a generic one such as FontFamily::Serif(),
// or a family without fonts, so a missing font shows up as a failed comparison rather than a bad
// access.
std::string fontPathOf(const TextStyle& s) {
  if (!s.fontFamily || s.fontFamily->isGeneric() || s.fontFamily->fonts().empty()) return "";
  return s.fontFamily->fonts().front().path;
}

// Drops the directories and the last extension: "fonts/talvora_inter_ui_variable.ttf" becomes
// "talvora_inter_ui_variable".
std::string keyOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Throws on an unknown key, so a mistyped key in the table fails the test with its name instead of
// yielding a null reference.
const FontResource& fontNamed(const std::string& key) {
  for (const FontResource* f : talvora::shared::ios::resources::Res::font::all())
    if (f->key == key) return *f;
  throw std::runtime_error("no font resource " + key);
}

TEST(TalvoraTheme, ProseWithoutAThemeIsTheGenericSerifAtTheTokenSizes) {
  UiTest test;
  Seen seen;
  test.setContent([&] { record(seen); });
  ASSERT_TRUE(seen.proseBody && seen.proseSpeaker);
  // The numbers are size, weight, letter spacing and line height, in the same order as in TypeRow
  // below.
  EXPECT_EQ(*seen.proseBody, tokens::typeStyle(FontFamily::Serif(), 18, 400, 0, 30));
  EXPECT_EQ(*seen.proseSpeaker, tokens::typeStyle(FontFamily::Serif(), 13, 600, 1.2f, 18));
}

TEST(TalvoraTheme, ProseInsideTheThemeUsesTheProseAndRubricFonts) {
  UiTest test;
  Seen seen;
  test.setContent([&] { TalvoraTheme(false, [&] { record(seen); }); });
  EXPECT_EQ(keyOf(fontPathOf(*seen.proseBody)), "talvora_source_serif_4_prose_variable");
  EXPECT_EQ(keyOf(fontPathOf(*seen.proseSpeaker)), "talvora_source_serif_4_rubric_variable");
  EXPECT_EQ(seen.proseBody->fontSize, Sp(18));
  EXPECT_EQ(seen.proseSpeaker->letterSpacing, Sp(1.2f));
  EXPECT_EQ(seen.shapes, tokens::TalvoraShapes());
  // The toolkit's theme makes bodyLarge the text style of the content.
  EXPECT_EQ(seen.textStyle, seen.typography->bodyLarge);
}

TEST(TalvoraTheme, FollowsTheSystemAppearanceOnTheNextFrame) {
  // At density 1 the 40 by 40 dp surface is 40 by 40 pixels, so pixel (20, 20) read below is its
  // centre.
  UiTest test(UiTestOptions{.width = Dp(40), .height = Dp(40), .density = 1, .darkTheme = true});
  Seen seen;
  test.setContent([&] {
    TalvoraTheme([&] {
      record(seen);
      Surface({.modifier = Modifier().fillMaxSize(), .color = theme::colorScheme().background}, [] {});
    });
  });
  EXPECT_EQ(seen.scheme, tokens::TalvoraDarkColorScheme());
  EXPECT_EQ(test.render().pixel(20, 20), tokens::TalvoraDarkColorScheme().background.argb);
  // Copied now because the recomposition after setDarkTheme overwrites seen. The middle style is
  // left empty here and in the later comparison, so only body and speaker are compared.
  const TalvoraProseTypography darkProse{*seen.proseBody, {}, *seen.proseSpeaker};
  const Typography darkType = *seen.typography;

  test.setDarkTheme(false);
  // Read before any render call, so the switch itself must already have recomposed the content.
  EXPECT_EQ(seen.scheme, tokens::TalvoraLightColorScheme());
  EXPECT_EQ(test.render().pixel(20, 20), tokens::TalvoraLightColorScheme().background.argb);
  // Only the colours change with the appearance.
  EXPECT_EQ((TalvoraProseTypography{*seen.proseBody, {}, *seen.proseSpeaker}), darkProse);
  EXPECT_EQ(seen.typography, darkType);

  test.setDarkTheme(true);
  EXPECT_EQ(test.render().pixel(20, 20), tokens::TalvoraDarkColorScheme().background.argb);
}

// The system is dark and the flag asks for light, so the two sources disagree and the result shows
// which one was used.
TEST(TalvoraTheme, AnExplicitFlagWinsOverTheSystem) {
  UiTest test(UiTestOptions{.darkTheme = true});
  Seen seen;
  test.setContent([&] { TalvoraTheme(false, [&] { record(seen); }); });
  EXPECT_EQ(seen.scheme, tokens::TalvoraLightColorScheme());
}

// One expected style. The member pointers let a single loop read both the plain role and its
// emphasized twin from whatever Typography the theme supplied.
struct TypeRow {
  const char* role;
  TextStyle Typography::*base;
  TextStyle Typography::*emphasized;
  const char* fontKey;
  float size;
  int weight;
  float letterSpacing, lineHeight;
};

// Builds the label and both member pointers from one word: titleLarge gives "titleLarge",
// &Typography::titleLarge and &Typography::titleLargeEmphasized, so the three cannot drift apart.
#define ROW(role, key, size, weight, ls, lh) \
  TypeRow { #role, &Typography::role, &Typography::role##Emphasized, key, size, weight, ls, lh }
constexpr const char* kDisplay = "talvora_fraunces_display_variable";
constexpr const char* kHeadline = "talvora_fraunces_headline_variable";
constexpr const char* kUi = "talvora_inter_ui_variable";
constexpr const char* kUiLarge = "talvora_inter_ui_large_variable";
const TypeRow kTypeRows[] = {
    ROW(displayLarge, kDisplay, 57, 600, 0, 66),       ROW(displayMedium, kDisplay, 45, 600, 0.15f, 54),
    ROW(displaySmall, kDisplay, 36, 600, 0.2f, 44),    ROW(headlineLarge, kHeadline, 32, 600, 0.2f, 40),
    ROW(headlineMedium, kHeadline, 28, 600, 0.2f, 36), ROW(headlineSmall, kHeadline, 24, 600, 0.25f, 32),
    ROW(titleLarge, kUiLarge, 22, 500, 0, 28),         ROW(titleMedium, kUi, 16, 500, 0.15f, 24),
    ROW(titleSmall, kUi, 14, 500, 0.1f, 20),           ROW(bodyLarge, kUi, 16, 400, 0.15f, 24),
    ROW(bodyMedium, kUi, 14, 400, 0.25f, 20),          ROW(bodySmall, kUi, 12, 400, 0.4f, 16),
    ROW(labelLarge, kUi, 14, 500, 0.1f, 20),           ROW(labelMedium, kUi, 12, 500, 0.5f, 16),
    ROW(labelSmall, kUi, 11, 500, 0.5f, 16),
};
#undef ROW

TEST(TalvoraTheme, TypeScaleOfTheTableWithEmphasizedRolesAlike) {
  UiTest test;
  Seen seen;
  test.setContent([&] { TalvoraTheme(true, [&] { record(seen); }); });
  const TalvoraFaces faces = talvoraFaces();
  int uiLargeStyles = 0;
  for (const TypeRow& row : kTypeRows) {
    SCOPED_TRACE(row.role);
    const TextStyle& s = (*seen.typography).*row.base;
    // The expected style is rebuilt from the bundled resource and the row's numbers, so family,
    // size, weight, spacing and line height are compared in one step.
    EXPECT_EQ(s, tokens::typeStyle(resourceFamily(fontNamed(row.fontKey)), row.size, row.weight, row.letterSpacing,
                                   row.lineHeight));
    EXPECT_EQ((*seen.typography).*row.emphasized, s);
    if (s.fontFamily == faces[TalvoraTypeFace::UiLarge]) ++uiLargeStyles;
  }
  EXPECT_EQ(uiLargeStyles, 1);  // titleLarge alone
}

TEST(TalvoraFacesMap, SevenRolesInOrderEachAVariableFontAtFourWeights) {
  const TalvoraFaces faces = talvoraFaces();
  // Matched to faces.entries by index, so a new face needs its key added at the same position.
  const char* keys[] = {kDisplay,
                        kHeadline,
                        kUi,
                        kUiLarge,
                        "talvora_source_serif_4_prose_variable",
                        "talvora_source_serif_4_recap_variable",
                        "talvora_source_serif_4_rubric_variable"};
  for (std::size_t i = 0; i < faces.entries.size(); ++i) {
    const auto& [face, family] = faces.entries[i];
    SCOPED_TRACE(std::string(tokens::name(face)));
    EXPECT_EQ(face, tokens::kTalvoraTypeFaces[i]);
    ASSERT_EQ(family.fonts().size(), 4u);
    // Fonts must come in ascending weight: 400, 500, 600, 700. The four share one variable file
    // and differ in the "wght" variation, which has to equal the declared weight.
    int weight = 400;
    for (const Font& f : family.fonts()) {
      EXPECT_EQ(keyOf(f.path), keys[i]);
      EXPECT_TRUE(std::filesystem::is_regular_file(f.path)) << f.path;
      EXPECT_EQ(f.weight, FontWeight{weight});
      EXPECT_EQ(f.style, FontStyle::Normal);
      EXPECT_EQ(f.variations, (std::vector<std::pair<std::string, float>>{{"wght", float(weight)}, {"ital", 0.0f}}));
      weight += 100;
    }
  }
  // A second call must build an equal map, since families are compared by value, as in the uiLarge
  // count above.
  EXPECT_EQ(talvoraFaces(), faces);
}

}  // namespace
