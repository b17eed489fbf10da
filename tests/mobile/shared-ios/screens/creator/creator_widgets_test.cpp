// The creator screens' display widgets and list helpers.

#include <gtest/gtest.h>

#include <set>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/creator/creator_widgets.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "tests/mobile/shared-ios/screens/creator/creator_test_support.hpp"

namespace talvora::shared::ios {
namespace {

using resources::Res;
using testing::textNodes;
using ui::operator""_dp;
using ui::testing::UiTest;

using CreatorWidgets = testing::CreatorScreenTest;

TEST_F(CreatorWidgets, CardsPutTheCaptionAboveTheValueAndStatTheValueAbove) {
  UiTest test;
  testing::showScreen(test, [] {
    ui::Column([] {
      MetricCard(Res::string::nav_stories(), "12");
      UiFieldRow(Res::string::creator_earnings_next_payment(), "2027-01-15");
      Stat(Res::string::creator_audience_total(), "1000");
    });
  });
  const auto caption = test.onNodeWithText("Stories").boundsDp();
  const auto value = test.onNodeWithText("12").boundsDp();
  // Without a modifier the card is its content and 14 around it.
  EXPECT_NEAR(caption.left, 14, 0.5);
  EXPECT_NEAR(caption.top, 14, 0.5);
  EXPECT_NEAR(value.top, caption.bottom, 0.5);
  const auto payment = test.onNodeWithText("Next payment").boundsDp();
  const auto date = test.onNodeWithText("2027-01-15").boundsDp();
  EXPECT_NEAR(payment.top, value.bottom + 14 + 14, 0.5);
  EXPECT_NEAR(date.top, payment.bottom, 0.5);
  // The field row spans the width: a centred stat below it would sit in the middle of 390,
  // but a stat in a column wraps its content at the start, its lines centred on each other.
  const auto figure = test.onNodeWithText("1000").boundsDp();
  const auto total = test.onNodeWithText("Total").boundsDp();
  EXPECT_NEAR(figure.bottom, total.top, 0.5);
  EXPECT_NEAR(figure.left + figure.right, total.left + total.right, 1);
  EXPECT_NEAR(std::min(figure.left, total.left), 0, 0.5);
  EXPECT_GE(figure.top, date.bottom + 14 - 0.5);
}

TEST_F(CreatorWidgets, EmptyValuesKeepTheCaptionAndLongTextsWrap) {
  const std::string longValue =
      "a value far wider than the card that holds it, which wraps onto further lines "
      "rather than being cut, since there is no limit on its lines";
  UiTest test;
  testing::showScreen(test, [&] {
    ui::Column([&] {
      ui::Row({.modifier = ui::Modifier().fillMaxWidth(), .horizontalArrangement = ui::Arrangement::spacedBy(10_dp)},
              [&] {
                MetricCard(Res::string::creator_earnings_lifetime(), "", ui::Modifier().weight(1));
                MetricCard(Res::string::creator_earnings_eligible_plays(), longValue, ui::Modifier().weight(1));
              });
      UiFieldRow(Res::string::creator_earnings_next_statement(), "");
    });
  });
  // Equal shares whatever the texts: the second caption starts half-way plus the gap.
  EXPECT_NEAR(test.onNodeWithText("Eligible plays").boundsDp().left, (390 - 10) / 2.0 + 10 + 14, 0.5);
  const auto empties = textNodes(test, "");
  ASSERT_EQ(empties.size(), 2u);  // the empty values still take their lines
  const auto wrapped = test.onNodeWithText(longValue).boundsDp();
  const auto oneLine = test.onNodeWithText("Lifetime earnings").boundsDp();
  EXPECT_GT(wrapped.height(), 3 * oneLine.height());
  EXPECT_LE(wrapped.right, 390 - 14 + 0.5);
  test.onNodeWithText("Next statement").assertExists();
}

TEST(CreatorListHelpers, DetailLinesJoinThePresentParts) {
  using Parts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(joinDetails({}), "");
  EXPECT_EQ(joinDetails({std::nullopt, std::nullopt}), "");
  EXPECT_EQ(joinDetails({std::nullopt, "Facts: 0"}), "Facts: 0");
  EXPECT_EQ(joinDetails(Parts{"Active", std::nullopt, "2026"}), "Active \u00B7 2026");
  EXPECT_EQ(joinDetails(Parts{"", "b"}), " \u00B7 b");  // a present empty part still counts
  // Isolated, for right-to-left lines: each part in its own direction isolate.
  EXPECT_EQ(joinDetails(Parts{"نشطة", std::nullopt, "tier-patron", "2026"}, true),
            "\u2068نشطة\u2069 \u00B7 \u2068tier-patron\u2069 \u00B7 \u20682026\u2069");
}

TEST_F(CreatorWidgets, RightToLeftDetailLinesIsolateTheirParts) {
  session.audience.succeed(
      UiAudience{.subscribers = {UiSubscriber{.id = "user-1", .status = "active", .tier = "tier-a"}}});
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    UiTest test(ui::testing::UiTestOptions{.layoutDirection = ui::layoutDirectionOf(locale)});
    testing::showScreen(
        test, [this] { AudienceScreen(session); }, locale);
    test.advanceTimeBy(200);
    const std::string status = std::string(locale) == "en" ? "Active" : "نشطة";
    const std::string line = std::string(locale) == "en" ? status + " \u00B7 tier-a"
                                                         : "\u2068" + status + "\u2069 \u00B7 \u2068tier-a\u2069";
    test.onNodeWithText(line).assertExists();
  }
}

TEST(CreatorListHelpers, RepeatedIdsGetKeysOfTheirOwn) {
  const std::vector<std::string> ids = {"a", "b", "a", "", "", "a"};
  const auto keys = occurrenceKeys(ids, [](const std::string& s) -> std::string_view { return s; });
  ASSERT_EQ(keys.size(), ids.size());
  std::set<std::uint64_t> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), ids.size());
  // The first of each id keeps the same key wherever it stands.
  const std::vector<std::string> moved = {"", "a", "b"};
  const auto again = occurrenceKeys(moved, [](const std::string& s) -> std::string_view { return s; });
  EXPECT_EQ(again[0], keys[3]);
  EXPECT_EQ(again[1], keys[0]);
  EXPECT_EQ(again[2], keys[1]);
}

}  // namespace
}  // namespace talvora::shared::ios
