/*
 * Pins the design tokens to literal values. Two tables pair a colour member with its expected dark
 * and light ARGB numbers, and loops read that member from the token schemes through a pointer to
 * member. The tables are also inputs to further checks: the scheme table is written over the
 * toolkit's baselines, and the extended table feeds a recomputed hash, which makes its row order
 * matter. Shapes, type faces and the identity of the shared token objects are checked directly. A
 * deliberate palette change therefore has to be made in the tables as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_set>

#include "core/designsystem/color_tokens.hpp"
#include "core/designsystem/shape_tokens.hpp"
#include "core/designsystem/talvora_type_face.hpp"

namespace {

using namespace talvora::core::designsystem::tokens;
using talvora::ui::Color;
using talvora::ui::ColorScheme;

// The pointer to member lets one row read the same role from both schemes and, in the baseline
// test, write it into a copy. The numbers hold alpha in the top byte, so 0xFF9B7EF5 is opaque.
struct SchemeRow {
  const char* role;
  Color ColorScheme::*member;
  std::uint32_t dark, light;
};

// Builds the label and the member pointer from the same word, so the name shown on failure cannot
// drift from the role being compared.
#define ROLE(name, dark, light) \
  SchemeRow { #name, &ColorScheme::name, dark, light }
const SchemeRow kSchemeRows[] = {
    ROLE(primary, 0xFF9B7EF5, 0xFF5B3FB0),
    ROLE(onPrimary, 0xFF0B0A10, 0xFFF3EDE1),
    ROLE(primaryContainer, 0xFF5B3FB0, 0xFFCBBBEA),
    ROLE(onPrimaryContainer, 0xFFE0D5E5, 0xFF3B2A70),
    ROLE(inversePrimary, 0xFF5B3FB0, 0xFF9B7EF5),
    ROLE(secondary, 0xFF8F7DC1, 0xFF5D4A91),
    ROLE(onSecondary, 0xFF0B0A10, 0xFFF3EDE1),
    ROLE(secondaryContainer, 0xFF2B263A, 0xFFCFC5D8),
    ROLE(onSecondaryContainer, 0xFFD7D2C8, 0xFF342A50),
    ROLE(tertiary, 0xFFE8935F, 0xFF85553B),
    ROLE(onTertiary, 0xFF0B0A10, 0xFFF3EDE1),
    ROLE(tertiaryContainer, 0xFF442E25, 0xFFEFD0B7),
    ROLE(onTertiaryContainer, 0xFFF0D2BA, 0xFF54372A),
    ROLE(background, 0xFF0B0A10, 0xFFF3EDE1),
    ROLE(onBackground, 0xFFE0DBD0, 0xFF0B0A10),
    ROLE(surface, 0xFF0F0D17, 0xFFF3EDE1),
    ROLE(onSurface, 0xFFE0DBD0, 0xFF0B0A10),
    ROLE(surfaceVariant, 0xFF221D35, 0xFFE5DBE4),
    ROLE(onSurfaceVariant, 0xFF9B9792, 0xFF514E4F),
    ROLE(surfaceTint, 0xFF9B7EF5, 0xFF5B3FB0),
    ROLE(inverseSurface, 0xFFF3EDE1, 0xFF0B0A10),
    ROLE(inverseOnSurface, 0xFF0B0A10, 0xFFF3EDE1),
    ROLE(error, 0xFFE2565A, 0xFF8C383C),
    ROLE(onError, 0xFF0B0A10, 0xFFF3EDE1),
    ROLE(errorContainer, 0xFF431E23, 0xFFEEC0B8),
    ROLE(onErrorContainer, 0xFFEEC0B8, 0xFF58262A),
    ROLE(outline, 0xFF746D81, 0xFF847A90),
    ROLE(outlineVariant, 0xFF2B2442, 0xFFB3AAB4),
    ROLE(scrim, 0xFF0B0A10, 0xFF0B0A10),
    ROLE(surfaceBright, 0xFF26203C, 0xFFFAF8F3),
    ROLE(surfaceDim, 0xFF0B0A10, 0xFFD7D2C8),
    ROLE(surfaceContainer, 0xFF161321, 0xFFEEE6E2),
    ROLE(surfaceContainerHigh, 0xFF1B1729, 0xFFEAE2E3),
    ROLE(surfaceContainerHighest, 0xFF211B32, 0xFFE6DCE4),
    ROLE(surfaceContainerLow, 0xFF12101B, 0xFFF8F5EE),
    ROLE(surfaceContainerLowest, 0xFF07060A, 0xFFFDFBF9),
};
#undef ROLE

TEST(ColorSchemeTokens, EveryRoleOfBothSchemes) {
  // The loop below would pass just as quietly with a row missing, so the count is fixed first.
  // Adding a role to the tokens means adding a row and raising this number.
  ASSERT_EQ(std::size(kSchemeRows), 36u);
  for (const SchemeRow& row : kSchemeRows) {
    SCOPED_TRACE(row.role);
    // The parentheses are required: .argb binds tighter than .* and would otherwise be applied to
    // the member pointer.
    EXPECT_EQ((TalvoraDarkColorScheme().*row.member).argb, row.dark);
    EXPECT_EQ((TalvoraLightColorScheme().*row.member).argb, row.light);
  }
}

TEST(ColorSchemeTokens, FixedRolesKeepTheBaselineOfTheirBrightness) {
  // Overwrite the 36 set roles of each baseline with the token's: what is left must be the
  // whole token scheme, so the twelve fixed roles are the baseline's.
  ColorScheme dark = ColorScheme::baselineDark(), light = ColorScheme::baselineLight();
  // Roles outside the table keep their baseline value here, so a token scheme that changed one of
  // them fails the comparison of whole schemes below.
  for (const SchemeRow& row : kSchemeRows) {
    dark.*row.member = Color(row.dark);
    light.*row.member = Color(row.light);
  }
  EXPECT_EQ(TalvoraDarkColorScheme(), dark);
  EXPECT_EQ(TalvoraLightColorScheme(), light);
  // Spot checks on one fixed role per scheme, which make a failure easier to place than a mismatch
  // between whole schemes.
  EXPECT_EQ(TalvoraDarkColorScheme().primaryFixed, ColorScheme::baselineDark().primaryFixed);
  EXPECT_EQ(TalvoraLightColorScheme().onTertiaryFixedVariant, ColorScheme::baselineLight().onTertiaryFixedVariant);
}

// Same idea as SchemeRow, but a pointer to member is tied to its class, so the extended colours
// need a row type of their own.
struct ExtendedRow {
  const char* field;
  Color TalvoraExtendedColors::*member;
  std::uint32_t dark, light;
};

#define FIELD(name, dark, light) \
  ExtendedRow { #name, &TalvoraExtendedColors::name, dark, light }
// Keep the rows in the order of the fields: the hash test folds the dark column from top to bottom
// and would give another number if two rows were swapped.
const ExtendedRow kExtendedRows[] = {
    FIELD(verdigris, 0xFF4FAE94, 0xFF377566),          FIELD(onVerdigris, 0xFF0B0A10, 0xFFF3EDE1),
    FIELD(verdigrisContainer, 0xFF1D3532, 0xFFC2DACA), FIELD(onVerdigrisContainer, 0xFFC2DACA, 0xFF254A44),
    FIELD(parchment, 0xFFF3EDE1, 0xFFF3EDE1),          FIELD(onParchment, 0xFF0B0A10, 0xFF0B0A10),
    FIELD(forkingRule, 0xFF9B7EF5, 0xFF5B3FB0),        FIELD(forkingRuleBranch, 0xFF423667, 0xFFBCAECF),
    FIELD(dialogueSurface, 0xFF1D1A29, 0xFFE4DDD9),    FIELD(scrimHeavy, 0xB80B0A10, 0xB80B0A10),
    FIELD(scrimSoft, 0x660B0A10, 0x660B0A10),
};
#undef FIELD

TEST(ExtendedColorTokens, EveryFieldOfBothSets) {
  for (const ExtendedRow& row : kExtendedRows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ((TalvoraDarkExtendedColors().*row.member).argb, row.dark);
    EXPECT_EQ((TalvoraLightExtendedColors().*row.member).argb, row.light);
  }
}

TEST(ExtendedColorTokens, SetsAgreeOnParchmentAndScrimsWhichDifferOnlyInAlpha) {
  const auto& d = TalvoraDarkExtendedColors();
  const auto& l = TalvoraLightExtendedColors();
  EXPECT_EQ(d.parchment, l.parchment);
  EXPECT_EQ(d.onParchment, l.onParchment);
  EXPECT_EQ(d.scrimHeavy, l.scrimHeavy);
  EXPECT_EQ(d.scrimSoft, l.scrimSoft);
  // The mask clears the alpha byte: 0xB80B0A10 and 0x660B0A10 both become 0x000B0A10, leaving 0xB8
  // against 0x66 as the difference.
  EXPECT_EQ(d.scrimHeavy.argb & 0x00FFFFFFu, d.scrimSoft.argb & 0x00FFFFFFu);
  EXPECT_NE(d.scrimHeavy.alphaByte(), d.scrimSoft.alphaByte());
}

TEST(ExtendedColorTokens, ValueEqualityHashAndText) {
  TalvoraExtendedColors copy = TalvoraDarkExtendedColors();
  EXPECT_EQ(copy, TalvoraDarkExtendedColors());
  EXPECT_EQ(copy.hash(), TalvoraDarkExtendedColors().hash());
  EXPECT_NE(TalvoraDarkExtendedColors(), TalvoraLightExtendedColors());

  // Changes just the last field, so an equality or hash that stopped before the end of the record
  // would be caught.
  TalvoraExtendedColors softer = copy;
  softer.scrimSoft = softer.scrimSoft.copy(0.5f);
  EXPECT_NE(softer, copy);
  EXPECT_NE(softer.hash(), copy.hash());
  // Three values go in, but the first two are equal and collapse into one, which leaves two. This
  // needs the hash and the equality to agree.
  EXPECT_EQ(std::unordered_set<TalvoraExtendedColors>({copy, TalvoraDarkExtendedColors(), softer}).size(), 2u);

  // The multiplier-31 fold over the fields in order.
  std::size_t expected = std::hash<std::uint32_t>{}(kExtendedRows[0].dark);
  // Starts at 1 because the first field seeds the fold without a multiplication: three fields give
  // (h0 * 31 + h1) * 31 + h2. Overflow wraps, as unsigned arithmetic does.
  for (std::size_t i = 1; i < std::size(kExtendedRows); ++i)
    expected = expected * 31 + std::hash<std::uint32_t>{}(kExtendedRows[i].dark);
  EXPECT_EQ(copy.hash(), expected);

  EXPECT_EQ(TalvoraLightExtendedColors().toString(),
            "TalvoraExtendedColors(verdigris=#FF377566, onVerdigris=#FFF3EDE1, verdigrisContainer=#FFC2DACA, "
            "onVerdigrisContainer=#FF254A44, parchment=#FFF3EDE1, onParchment=#FF0B0A10, forkingRule=#FF5B3FB0, "
            "forkingRuleBranch=#FFBCAECF, dialogueSurface=#FFE4DDD9, scrimHeavy=#B80B0A10, scrimSoft=#660B0A10)");
}

TEST(ShapeTokens, SetSizesAndToolkitDefaultsForTheRest) {
  using talvora::ui::Dp;
  using talvora::ui::RoundedCornerShape;
  const talvora::ui::Shapes& s = TalvoraShapes();
  EXPECT_EQ(s.extraSmall, RoundedCornerShape(Dp(6)));
  EXPECT_EQ(s.small, RoundedCornerShape(Dp(12)));
  EXPECT_EQ(s.medium, RoundedCornerShape(Dp(12)));
  EXPECT_EQ(s.large, RoundedCornerShape(Dp(16)));
  EXPECT_EQ(s.extraLarge, RoundedCornerShape(Dp(16)));
  // A default-built Shapes supplies the expected values, so these three follow the toolkit instead
  // of being fixed numbers here.
  const talvora::ui::Shapes toolkit;
  EXPECT_EQ(s.largeIncreased, toolkit.largeIncreased);
  EXPECT_EQ(s.extraLargeIncreased, toolkit.extraLargeIncreased);
  EXPECT_EQ(s.extraExtraLarge, toolkit.extraExtraLarge);
  // Compares addresses: a second call must hand back the same object, not an equal one.
  EXPECT_EQ(&TalvoraShapes(), &s);
}

TEST(TypeFaceTokens, RolesInTheirOrder) {
  const char* expected[] = {"Display", "Headline", "Ui", "UiLarge", "Prose", "ProseRecap", "ProseRubric"};
  // Must stop the test on a mismatch, because the loop runs over the faces and would index past
  // the end of the expected names.
  ASSERT_EQ(kTalvoraTypeFaces.size(), std::size(expected));
  for (std::size_t i = 0; i < kTalvoraTypeFaces.size(); ++i) {
    // An enumerator's number has to equal its place in the array, so reordering one without the
    // other fails here.
    EXPECT_EQ(static_cast<std::size_t>(kTalvoraTypeFaces[i]), i);
    EXPECT_EQ(name(kTalvoraTypeFaces[i]), expected[i]);
  }
}

TEST(ColorSchemeTokens, BuiltOnceAndShared) {
  EXPECT_EQ(&TalvoraDarkColorScheme(), &TalvoraDarkColorScheme());
  EXPECT_EQ(&TalvoraLightExtendedColors(), &TalvoraLightExtendedColors());
}

}  // namespace
