/*
 * Checks the value behaviour of the UI models: equality, hashing, text form, copying and the order
 * of the sections. Equality and hash have to agree, or equal models would be lost in hashed
 * containers. The two helpers build models with some fields absent, so the tests can also tell
 * absent from zero or empty.
 */
#include "mobile/shared-ios/app/ui_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace talvora::shared::ios {
namespace {

UiStory story() {
  return UiStory{.id = "s1",
                 .title = "Harbour Lights",
                 .tagline = "A night",
                 .synopsis = "Long",
                 .creatorName = "Ada",
                 .genre = std::nullopt,
                 .rating = std::nullopt,
                 .playCount = 7};
}

// The share is a parameter because it is the double on which the bitwise comparison is tried.
UiEarnings earnings(double share) {
  return UiEarnings{.estimated = "USD 40",
                    .lifetimePaid = "USD 0",
                    .eligiblePlays = 3,
                    .sharePercent = share,
                    .pendingStatements = 0,
                    .nextStatement = std::nullopt,
                    .nextPayment = std::nullopt};
}

TEST(UiModels, EqualValuesHashAlikeAndAnAbsentRatingDiffersFromZero) {
  EXPECT_EQ(story(), story());
  EXPECT_EQ(std::hash<UiStory>{}(story()), std::hash<UiStory>{}(story()));
  UiStory rated = story();
  // A rating of zero is a real rating and must not equal a missing one.
  rated.rating = 0.0;
  EXPECT_NE(rated, story());
}

TEST(UiModels, DoublesCompareByTheirBits) {
  // The built-in comparison calls 0.0 and -0.0 equal and NaN unequal to itself. By bits it is the
  // other way round, which lets a model holding NaN equal its own copy.
  EXPECT_NE(earnings(0.0), earnings(-0.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(earnings(nan), earnings(nan));
  EXPECT_EQ(std::hash<UiEarnings>{}(earnings(nan)), std::hash<UiEarnings>{}(earnings(nan)));
  // The same rule has to hold for a double inside an optional.
  UiStory a = story(), b = story();
  a.rating = 0.0;
  b.rating = -0.0;
  EXPECT_NE(a, b);
}

TEST(UiModels, TheHashCombinesTheFieldsInOrderWith31AndAbsentAsZero) {
  const UiPlayerRoute route{.sessionId = "a", .title = "b"};
  // The running hash is multiplied by 31 before the next field is added, so swapping two fields
  // changes the result. The unsigned arithmetic wraps on overflow, which is well defined.
  const std::size_t expected = 31 * std::hash<std::string>{}("a") + std::hash<std::string>{}("b");
  EXPECT_EQ(std::hash<UiPlayerRoute>{}(route), expected);
  const UiField field{.label = "l", .value = "v", .section = std::nullopt};
  // The absent section still takes its turn: the hash of label and value is multiplied by 31 once
  // more and zero is added.
  EXPECT_EQ(std::hash<UiField>{}(field), 31 * (31 * std::hash<std::string>{}("l") + std::hash<std::string>{}("v")));
}

TEST(UiModels, TextFormsNameEveryFieldInOrder) {
  EXPECT_EQ(textForm(UiPlayerRoute{.sessionId = "sess-1", .title = "Harbour"}),
            "UiPlayerRoute(sessionId=sess-1, title=Harbour)");
  // An empty text prints nothing after its equals sign, while an absent one prints null, so the
  // two stay distinct.
  EXPECT_EQ(textForm(UiSession{.id = "s", .title = "", .status = "active", .started = false}),
            "UiSession(id=s, title=, status=active, started=false)");
  EXPECT_EQ(textForm(UiField{.label = "Display Name", .value = "Ada", .section = std::nullopt}),
            "UiField(label=Display Name, value=Ada, section=null)");
  EXPECT_EQ(textForm(UiField{.label = "a", .value = "b", .section = UiSection::EARNINGS}),
            "UiField(label=a, value=b, section=EARNINGS)");
  EXPECT_EQ(textForm(story()),
            "UiStory(id=s1, title=Harbour Lights, tagline=A night, synopsis=Long, creatorName=Ada, genre=null, "
            "rating=null, playCount=7)");
  EXPECT_EQ(textForm(earnings(12.5)),
            "UiEarnings(estimated=USD 40, lifetimePaid=USD 0, eligiblePlays=3, sharePercent=12.5, "
            "pendingStatements=0, nextStatement=null, nextPayment=null)");
  // A list prints in square brackets, with each element in its own text form.
  const UiAudience audience{.total = 1,
                            .active = 1,
                            .churned = 0,
                            .subscribers = {{.id = "u1", .status = "active", .tier = "t", .since = "2024-01-01"}}};
  EXPECT_EQ(textForm(audience),
            "UiAudience(total=1, active=1, churned=0, subscribers=[UiSubscriber(id=u1, status=active, tier=t, "
            "since=2024-01-01)])");
}

TEST(UiModels, ACopyWithChangesKeepsTheOtherFields) {
  const UiPlayerRoute route{.sessionId = "sess-1", .title = "Old"};
  UiPlayerRoute copy = route;
  copy.title = "New";
  EXPECT_EQ(copy.sessionId, "sess-1");
  EXPECT_NE(copy, route);
}

TEST(UiModels, SectionsInDeclarationOrder) {
  const auto values = uiSectionValues();
  // Stops the test on a wrong count, since the loop below indexes the four names with the same i.
  ASSERT_EQ(values.size(), 4u);
  const char* names[] = {"STORIES", "WORLDS", "SUBSCRIBERS", "EARNINGS"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The ordinal is the position in the list, so reordering the sections changes both the number
    // and the name expected here.
    EXPECT_EQ(ordinal(values[i]), static_cast<std::int32_t>(i));
    EXPECT_EQ(entryName(values[i]), names[i]);
  }
}

}  // namespace
}  // namespace talvora::shared::ios
