// The stories, worlds, audience and earnings tabs on scripted models: what each card and
// detail line says, the empty and optional rows, repeated ids and long lists.

#include <gtest/gtest.h>

#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "tests/mobile/shared-ios/screens/creator/creator_test_support.hpp"

namespace talvora::shared::ios {
namespace {

using testing::creatorStory;
using testing::dpBounds;
using testing::textNodes;
using testing::textsStartingWith;
using ui::testing::UiTest;

// Each test scripts the session's answers, composes one tab with show and compares what is
// rendered. gtest builds a new fixture for each test, so scripts and call counts start afresh.
// Within one test the session outlives the UiTest objects, so its counts add up from one screen to
// the next.
class CreatorLists : public testing::CreatorScreenTest {
 protected:
  // Script the session before calling this, since the first load happens inside it. The composed
  // lambda keeps a pointer to the fixture.
  void show(UiTest& test, void (*screen)(AppSession&, Loc), std::string locale = "en") {
    testing::showScreen(
        test, [this, screen] { screen(session, Loc::current()); }, std::move(locale));
    // The session answers after 100 ms of virtual time by default, so 200 ms leaves the first load
    // finished and its result on screen.
    test.advanceTimeBy(200);
  }
  // The texts of the list, top to bottom, as one line each.
  static std::vector<std::string> texts(UiTest& test) {
    // Unmerged nodes keep each text separate instead of folded into a parent. An empty string is
    // still one text, so a blank line shows up in the result as "".
    auto nodes = test.allNodes([](const ui::SemanticsNode& n) { return n.config.text.size() == 1; }, false);
    // The stable sort keeps nodes with the same top in the order allNodes gave them. Cards side by
    // side therefore list both captions first and then both values.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a.bounds.top < b.bounds.top; });
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.config.text.front());
    return out;
  }
};

// Covers which parts a story card leaves out. A blank title becomes a placeholder, while an empty
// tagline, an empty status and absent versions add nothing, not even a separator.
TEST_F(CreatorLists, StoryCardsComposeTheirDetailLines) {
  // The arguments after the status are the current and then the latest version. Story "d" passes
  // nullopt and 1, so its line has only "Published version: 1". Its upper-case status still reads
  // "In review".
  session.stories.succeed({
      creatorStory("a", "Published one", "With a tagline", "published", 4, 3),
      creatorStory("b", " \u00A0", "", "draft"),
      creatorStory("c", "Odd status", "", "needs_changes", 2),
      creatorStory("d", "Only published", "", "IN_REVIEW", std::nullopt, 1),
      creatorStory("e", "No status", "", "", 7),
  });
  UiTest test;
  show(test, CreatorStoriesScreen);
  // Comparing the whole list also proves that nothing extra is drawn, such as an empty line for a
  // missing tagline.
  EXPECT_EQ(texts(test), (std::vector<std::string>{
                             "Your stories",
                             "Refresh",
                             "Published one",
                             "With a tagline",
                             "Published \u00B7 Current version: 4 \u00B7 Published version: 3",
                             "Untitled story",
                             "Draft",
                             "Odd status",
                             "Needs changes \u00B7 Current version: 2",
                             "Only published",
                             "In review \u00B7 Published version: 1",
                             "No status",
                             "Current version: 7",
                         }));
  // Without a tagline the detail line follows the title 4 below it.
  const auto title = test.onNodeWithText("Untitled story").boundsDp();
  EXPECT_NEAR(test.onNodeWithText("Draft").boundsDp().top, title.bottom + 4, 0.5);
  // Cards span the list inside its 16 of padding; their lines start 16 in.
  EXPECT_NEAR(title.left, 16 + 16, 0.5);
  // Cards do not react to taps.
  EXPECT_TRUE(test.allNodes([](const ui::SemanticsNode& n) { return n.config.onClick && !n.config.role; }).empty());
  test.onNodeWithText("Draft").performClick();
  // The one call is the load made by show, so the tap on the card started no other.
  EXPECT_EQ(session.stories.calls, 1);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

// Unlike a story, a world with an empty title gets no placeholder, and its fact count is shown
// even when it is 0 or -1. A description of spaces only is dropped.
TEST_F(CreatorLists, WorldCardsKeepAnEmptyTitleAndAlwaysCountFacts) {
  session.worlds.succeed({
      UiWorld{.id = "w1", .title = "Harbour", .description = "A port.", .status = "active", .factCount = 3},
      UiWorld{.id = "w2", .title = "", .description = "  ", .status = "", .factCount = 0},
      UiWorld{.id = "w3", .title = "Frontier", .description = "", .status = "on_hold", .factCount = -1},
  });
  UiTest test;
  show(test, WorldsScreen);
  EXPECT_EQ(texts(test),
            (std::vector<std::string>{"Your worlds", "Refresh", "Harbour", "A port.", "Active \u00B7 Facts: 3", "",
                                      "Facts: 0", "Frontier", "On hold \u00B7 Facts: -1"}));
  // The empty title still takes its bold line above the detail line.
  const auto empty = textNodes(test, "");
  // The assertion must stop the test here, because front() on an empty vector is undefined.
  ASSERT_EQ(empty.size(), 1u);
  const auto facts = test.onNodeWithText("Facts: 0").boundsDp();
  EXPECT_NEAR(facts.top, dpBounds(empty.front(), test.options().density).bottom + 4, 0.5);
  // If the blank title had no height, the two tops would be just 4 apart. More than 20 means the
  // empty line is over 16 high.
  EXPECT_GT(facts.top - dpBounds(empty.front(), test.options().density).top, 20);
}

// A successful load with no items is not an error: the title and Refresh stay, and each tab has
// its own sentence below them.
TEST_F(CreatorLists, EmptyListsShowTheTitleRowAndTheirEmptyText) {
  session.stories.succeed({});
  session.worlds.succeed({});
  {
    UiTest test;
    show(test, CreatorStoriesScreen);
    EXPECT_EQ(texts(test),
              (std::vector<std::string>{"Your stories", "Refresh", "You haven't created any stories yet."}));
  }
  {
    UiTest test;
    show(test, WorldsScreen);
    EXPECT_EQ(texts(test), (std::vector<std::string>{"Your worlds", "Refresh", "You haven't built any worlds yet."}));
  }
}

// Ids may repeat or be empty, and a list that identified its rows by id alone could lose or mix up
// items. The texts differ where the ids do not, so each item can be followed by its text.
TEST_F(CreatorLists, RepeatedIdsShowEveryItemAndSurviveAReload) {
  session.stories.succeed({creatorStory("same", "One"), creatorStory("same", "Two"), creatorStory("", "Three"),
                           creatorStory("", "Four"), creatorStory("same", "Five")});
  session.worlds.succeed({UiWorld{.id = "", .title = "W1"}, UiWorld{.id = "", .title = "W2"},
                          UiWorld{.id = "x", .title = "W3"}, UiWorld{.id = "x", .title = "W4"}});
  session.audience.succeed(UiAudience{.subscribers = {UiSubscriber{.id = "sub-1", .since = "first"},
                                                      UiSubscriber{.id = "sub-1", .since = "second"},
                                                      UiSubscriber{.id = "sub-1", .since = "third"}}});
  // Checks that each wanted text appears exactly once and that they run downwards. A missing or
  // doubled text is reported and left out of the tops, so the remaining ones are still compared.
  const auto order = [](UiTest& test, const std::vector<std::string>& wanted) {
    std::vector<float> tops;
    for (const auto& t : wanted) {
      const auto nodes = textNodes(test, t);
      EXPECT_EQ(nodes.size(), 1u) << t;
      if (nodes.size() == 1) tops.push_back(nodes.front().bounds.top);
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
  };
  {
    UiTest test;
    show(test, CreatorStoriesScreen);
    order(test, {"One", "Two", "Three", "Four", "Five"});
    // The same items again, and the same ids in another order.
    test.onNodeWithText("Refresh").performClick();
    // A reload waits for the session's delay too, so the new list is there only after this.
    test.advanceTimeBy(200);
    order(test, {"One", "Two", "Three", "Four", "Five"});
    // The first "same" item is now Five where it was One, and One comes last. A row matched to its
    // old self by id must still take the new text.
    session.stories.succeed({creatorStory("same", "Five"), creatorStory("", "Four"), creatorStory("same", "One")});
    test.onNodeWithText("Refresh").performClick();
    test.advanceTimeBy(200);
    order(test, {"Five", "Four", "One"});
    EXPECT_TRUE(textNodes(test, "Two").empty());
    EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
  }
  {
    UiTest test;
    show(test, WorldsScreen);
    order(test, {"W1", "W2", "W3", "W4"});
    EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
  }
  {
    UiTest test;
    show(test, AudienceScreen);
    // The id is itself the row's heading, so three equal ids must give three nodes. The since
    // texts tell the rows apart.
    EXPECT_EQ(textNodes(test, "sub-1").size(), 3u);
    order(test, {"first", "second", "third"});
    EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
  }
}

// The totals are deliberately inconsistent: 7 and 1 do not make 10, and only four subscribers are
// listed. Seeing them unchanged proves that the screen does not calculate them. Dates are likewise
// shown as received, in either form, while blank tiers and dates are skipped.
TEST_F(CreatorLists, AudienceTotalsAsReceivedAndSubscriberDetailLines) {
  session.audience.succeed(UiAudience{
      .total = 10,
      .active = 7,
      .churned = 1,
      .subscribers = {
          UiSubscriber{.id = "user-1", .status = "active", .tier = "tier-patron", .since = "2026-03-04T09:15:00Z"},
          UiSubscriber{.id = "user-2", .status = "PAUSED", .tier = " ", .since = ""},
          UiSubscriber{.id = "user-3", .status = "", .tier = "", .since = "\t"},
          UiSubscriber{.id = "user-4", .status = "", .tier = "", .since = "04/03/2026"},
      }});
  UiTest test;
  show(test, AudienceScreen);
  EXPECT_EQ(texts(test), (std::vector<std::string>{
                             "Audience",
                             "Refresh",
                             "10",
                             "7",
                             "1",
                             "Total",
                             "Active",
                             "Cancelled",
                             "user-1",
                             "Active \u00B7 tier-patron \u00B7 2026-03-04T09:15:00Z",
                             "user-2",
                             "Paused",
                             "user-3",
                             "",
                             "user-4",
                             "04/03/2026",
                         }));
  // Each figure stands centred above its caption, the three spread across the card.
  for (const auto& [value, caption] : {std::pair{"10", "Total"}, {"7", "Active"}, {"1", "Cancelled"}}) {
    const auto v = textNodes(test, value).at(0);
    // The caption is copied by an init-capture, so the lambda does not capture the structured
    // binding itself. The match is on the whole text, so "Active" does not find the longer detail
    // line of user-1.
    const auto c =
        test.allNodes([&, caption = caption](
                          const ui::SemanticsNode& n) { return n.config.text == std::vector<std::string>{caption}; },
                      false);
    ASSERT_FALSE(c.empty());
    const auto& captionNode = c.front();  // the totals card's, above the subscribers
    EXPECT_NEAR(v.bounds.bottom, captionNode.bounds.top, 1);
    // Left plus right is twice the centre, so a tolerance of 2 allows the centres to differ by 1
    // pixel.
    EXPECT_NEAR(v.bounds.left + v.bounds.right, captionNode.bounds.left + captionNode.bounds.right, 2);
  }
  // The empty detail line under user-3 still sits below its bold id.
  const auto id3 = test.onNodeWithText("user-3").boundsDp();
  const auto blank = textNodes(test, "");
  ASSERT_EQ(blank.size(), 1u);
  // There is no gap between the id and its detail line here, whereas story and world cards leave
  // 4.
  EXPECT_NEAR(dpBounds(blank.front(), test.options().density).top, id3.bottom, 0.5);
}

// The totals card stays when nobody has subscribed, and the empty text takes only the place of the
// rows.
TEST_F(CreatorLists, AnAudienceWithoutSubscribersShowsZerosAndTheEmptyText) {
  session.audience.succeed(UiAudience{.total = 0, .active = 0, .churned = 0, .subscribers = {}});
  UiTest test;
  show(test, AudienceScreen);
  EXPECT_EQ(texts(test), (std::vector<std::string>{"Audience", "Refresh", "0", "0", "0", "Total", "Active", "Cancelled",
                                                   "No subscribers yet."}));
}

// The list must compose rows as they come into view. Composing all 1000 would show the same
// picture but break the limit of 20 rows.
TEST_F(CreatorLists, AThousandSubscribersComposeOnlyTheVisibleRows) {
  UiAudience audience{.total = 1000, .active = 900, .churned = 100};
  for (int n = 1; n <= 1000; ++n) {
    audience.subscribers.push_back(
        UiSubscriber{.id = "user-" + std::to_string(n), .status = "active", .tier = "tier-reader", .since = "2026"});
  }
  session.audience.succeed(audience);
  UiTest test;
  show(test, AudienceScreen);
  const auto shown = textsStartingWith(test, "user-");
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 20u);
  EXPECT_EQ(shown.front(), "user-1");
  // Far down the list, the rows there are composed and the first ones are gone.
  for (int i = 0; i < 500 && textNodes(test, "user-1000").empty(); ++i) {
    test.wheel({195, 500}, {0, 2000});
    // Time moves on by 16 ms after each wheel step, before the loop looks for the last row again.
    test.advanceTimeBy(16);
  }
  test.onNodeWithText("user-1000").assertExists();
  test.onNodeWithText("user-1").assertDoesNotExist();
  EXPECT_LT(textsStartingWith(test, "user-").size(), 20u);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

// Only the share and the two dates vary between cases. The rest is fixed, so the expected texts
// can be written out as literals.
UiEarnings earningsWith(double share, std::optional<std::string> statement, std::optional<std::string> payment) {
  return UiEarnings{.estimated = "USD 412.37",
                    .lifetimePaid = "USD 4818.13",
                    .eligiblePlays = 1184,
                    .sharePercent = share,
                    .pendingStatements = 3,
                    .nextStatement = std::move(statement),
                    .nextPayment = std::move(payment)};
}

// The share is cut to two decimals, not rounded: 2.999 gives "2.99%", where rounding would give 3.
// Trailing zeros go, so 40.0 gives "40%". An absent date removes its caption and value, but a
// present empty one keeps the caption above a blank line.
TEST_F(CreatorLists, EarningsFiguresShareTextsAndTheOptionalDates) {
  const struct {
    double share;
    std::optional<std::string> statement, payment;
    std::vector<std::string> tail;  // what follows the second metric row
    const char* shareText;
  } cases[] = {
      {33.3333, "2027-01-05", "2027-01-15", {"Next statement", "2027-01-05", "Next payment", "2027-01-15"}, "33.33%"},
      {40.0, std::nullopt, "2027-01-15", {"Next payment", "2027-01-15"}, "40%"},
      {2.999, "", std::nullopt, {"Next statement", ""}, "2.99%"},
      {0.0, std::nullopt, std::nullopt, {}, "0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shareText);
    // Each case composes a new screen, which loads whatever the shared session holds at that
    // moment.
    session.earnings.succeed(earningsWith(c.share, c.statement, c.payment));
    UiTest test;
    show(test, EarningsScreen);
    // Captions come in pairs before their values because the two cards of a row have equal tops.
    std::vector<std::string> expected = {
        "Earnings",    "Refresh", "Estimated this month", "USD 412.37", "Lifetime earnings", "Eligible plays",
        "USD 4818.13", "1184",    "Revenue share",        "Statements", c.shareText,         "3"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(texts(test), expected);
  }
  // The two cards of a row share its width equally, 10 apart.
  session.earnings.succeed(earningsWith(12.5, std::nullopt, std::nullopt));
  UiTest test;
  show(test, EarningsScreen);
  const auto lifetime = test.onNodeWithText("Lifetime earnings").boundsDp();
  const auto plays = test.onNodeWithText("Eligible plays").boundsDp();
  // With a width of 390 this is (390 - 32 - 10) / 2 = 174, so the second caption starts at 16 +
  // 174 + 10 + 14 = 214.
  const float card = (390 - 2 * 16 - 10) / 2.0f;
  EXPECT_NEAR(lifetime.left, 16 + 14, 0.5);
  EXPECT_NEAR(plays.left, 16 + card + 10 + 14, 0.5);
  test.onNodeWithText("12.5%").assertExists();
  // The card of the estimate has 18 of inner padding, against 14 in the metric cards.
  EXPECT_NEAR(test.onNodeWithText("Estimated this month").boundsDp().left, 16 + 18, 0.5);
}

// Comparing all four counters each time also catches a tab that calls another tab's operation.
TEST_F(CreatorLists, EachTabLoadsItsOwnOperationOnceAndAgainOnRefresh) {
  session.stories.succeed({});
  session.worlds.succeed({});
  session.audience.succeed({});
  session.earnings.succeed(earningsWith(1, std::nullopt, std::nullopt));
  // The order must match the one in calls, since i picks both the screen and its counter.
  void (*const screens[])(AppSession&, Loc) = {CreatorStoriesScreen, WorldsScreen, AudienceScreen, EarningsScreen};
  const auto calls = [&] {
    return std::vector<int>{session.stories.calls, session.worlds.calls, session.audience.calls,
                            session.earnings.calls};
  };
  for (std::size_t i = 0; i < std::size(screens); ++i) {
    SCOPED_TRACE(i);
    UiTest test;
    // The counters are never reset between tabs, so each round starts from their present values.
    std::vector<int> before = calls();
    show(test, screens[i]);
    before[i] += 1;
    EXPECT_EQ(calls(), before);
    test.advanceTimeBy(1000);  // nothing loads by itself
    EXPECT_EQ(calls(), before);
    test.onNodeWithText("Refresh").performClick();
    test.advanceTimeBy(200);
    before[i] += 1;
    EXPECT_EQ(calls(), before);
    // A failed reload replaces the content with the error view; retry loads again.
    if (i == 0) session.stories.fail("Nope");
    if (i == 1) session.worlds.fail("Nope");
    if (i == 2) session.audience.fail("Nope");
    if (i == 3) session.earnings.fail("Nope");
    test.onNodeWithText("Refresh").performClick();
    test.advanceTimeBy(200);
    test.onNodeWithText("Nope").assertExists();
    test.onNodeWithText("Refresh").assertDoesNotExist();
    test.onNodeWithText("Retry").performClick();
    test.advanceTimeBy(200);
    // One call is the failed refresh and one the retry. The script still fails, but a call is
    // counted before its outcome is known.
    before[i] += 2;
    EXPECT_EQ(calls(), before);
  }
}

}  // namespace
}  // namespace talvora::shared::ios
