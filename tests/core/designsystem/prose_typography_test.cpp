/*
 * Checks the prose text styles built from a caller-supplied function that turns a type face into a
 * font family. The tests vary that function: one records the requests, one gives a different
 * family per face to show which style took which, and one returns the same family throughout so
 * that equality, hash and text can be compared. Sizes, weights and spacing are expected to be
 * fixed by the builder itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/designsystem/prose_typography.hpp"

namespace {

using namespace talvora::core::designsystem::tokens;
using talvora::ui::FontFamily;
using talvora::ui::FontWeight;
using talvora::ui::Sp;
using talvora::ui::TextStyle;

FontFamily familyOf(TalvoraTypeFace face) {
  // A distinct family per face, so the test sees which face each style took.
  return FontFamily({talvora::ui::variableFont("/fonts/" + std::string(name(face)) + ".ttf", FontWeight::Normal())});
}

TEST(ProseTypography, AsksForTheThreeProseFacesInOrderOnce) {
  std::vector<TalvoraTypeFace> asked;
  auto record = [&](TalvoraTypeFace face) {
    asked.push_back(face);
    return familyOf(face);
  };
  (void)talvoraProseTypography(record);
  // Comparing the whole list checks the order and also the count, so asking twice for one face
  // fails.
  EXPECT_EQ(asked, (std::vector<TalvoraTypeFace>{TalvoraTypeFace::Prose, TalvoraTypeFace::ProseRecap,
                                                 TalvoraTypeFace::ProseRubric}));
}

TEST(ProseTypography, StylesOfTheTableAndNothingElse) {
  const TalvoraProseTypography t = talvoraProseTypography([](TalvoraTypeFace f) { return familyOf(f); });
  struct Row {
    // A reference into t, which must therefore outlive the rows.
    const TextStyle& style;
    TalvoraTypeFace face;
    float size;
    int weight;
    float letterSpacing, lineHeight;
  };
  const Row rows[] = {
      {t.body, TalvoraTypeFace::Prose, 18, 400, 0, 30},
      {t.recap, TalvoraTypeFace::ProseRecap, 15, 400, 0, 26},
      {t.speaker, TalvoraTypeFace::ProseRubric, 13, 600, 1.2f, 18},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(name(r.face)));
    TextStyle expected;
    expected.fontFamily = familyOf(r.face);
    expected.fontSize = Sp(r.size);
    expected.fontWeight = FontWeight{r.weight};
    expected.letterSpacing = Sp(r.letterSpacing);  // zero included: set, not open
    expected.lineHeight = Sp(r.lineHeight);
    // The expected style leaves other properties unset, so a style that sets something extra fails
    // here too.
    EXPECT_EQ(r.style, expected);
    EXPECT_FALSE(r.style.color.has_value());
    EXPECT_FALSE(r.style.textAlign.has_value());
  }
}

TEST(ProseTypography, ValueEqualityHashAndText) {
  auto serif = [](TalvoraTypeFace) { return FontFamily::Serif(); };
  const TalvoraProseTypography a = talvoraProseTypography(serif), b = talvoraProseTypography(serif);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  TalvoraProseTypography c = a;
  // Moves one nested value from 1.2 to 1.0; the difference must reach the outer record's equality
  // and hash.
  c.speaker.letterSpacing = Sp(1.0f);
  EXPECT_NE(a, c);
  EXPECT_NE(a.hash(), c.hash());
  EXPECT_EQ(
      a.toString(),
      "TalvoraProseTypography("
      "body=TextStyle(fontSize=18.sp, fontWeight=400, fontFamily=Serif, letterSpacing=0.sp, lineHeight=30.sp), "
      "recap=TextStyle(fontSize=15.sp, fontWeight=400, fontFamily=Serif, letterSpacing=0.sp, lineHeight=26.sp), "
      "speaker=TextStyle(fontSize=13.sp, fontWeight=600, fontFamily=Serif, letterSpacing=1.2.sp, lineHeight=18.sp))");
}

}  // namespace
