// Every creator tab over the real composition root against the devserver's studio: what
// each shows of the fixtures, and PNG snapshots of each in both themes, English and
// Arabic, at a phone's and a desktop window's size.

#include <gtest/gtest.h>

#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"
#include "tests/mobile/shared-ios/screens/creator/creator_test_support.hpp"
#include "tools/devserver/creator_studio.hpp"
#include "tools/devserver/envelope.hpp"

namespace talvora::shared::ios {
namespace {

using testing::textNodes;
using testing::textsStartingWith;
using ui::testing::UiTest;
using ui::testing::UiTestOptions;

// The name goes into failure messages and snapshot names; the function composes the tab on the
// session it is given.
struct Tab {
  const char* name;
  std::function<void(AppSession&)> screen;
};

// The tests pick tabs by position, 0 for the dashboard up to 4 for earnings, so a new entry
// belongs at the end. The static vector also keeps each Tab alive for the content lambdas that
// hold a reference to it.
const std::vector<Tab>& tabs() {
  static const std::vector<Tab> all = {
      {"dashboard", [](AppSession& s) { CreatorHomeScreen(s, [] {}); }},
      {"stories", [](AppSession& s) { CreatorStoriesScreen(s); }},
      {"worlds", [](AppSession& s) { WorldsScreen(s); }},
      {"audience", [](AppSession& s) { AudienceScreen(s); }},
      {"earnings", [](AppSession& s) { EarningsScreen(s); }},
  };
  return all;
}

// Gives each test its own signed-in graph, whose requests go to the server of the fixture base. A
// test scripts special replies first, then calls show(), then reads the nodes or the captured
// request counts.
class CreatorTabsOnTheDevserver : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  void SetUp() override {
    ui::setResourceRoot(resources::bundleDirectory());
    // A failed sign-in ends SetUp with a fatal failure, and the test body, which uses graph
    // unchecked, does not run.
    graph = signedIn("Creator", "creator@x.test");
    ASSERT_NE(graph, nullptr);
  }
  void TearDown() override {
    // The graph goes first, while the resource root and the server in the base class still exist.
    graph.reset();
    ui::setResourceRoot({});
  }

  // Composes the tab and lets its requests answer.
  void show(UiTest& test, const Tab& tab, const std::string& locale = "en") {
    testing::showScreen(
        test, [this, &tab] { tab.screen(graph->session()); }, locale);
    test.waitForIdle();
    // A failed ASSERT leaves only show(), not the test that called it.
    ASSERT_TRUE(test.failures().empty()) << test.failureMessages();
    // Without this check, a later assertion that some text is absent could pass merely because the
    // tab was still loading.
    ASSERT_FALSE(test.onNodeWithRole(ui::Role::ProgressIndicator).exists()) << tab.name << " still loading";
  }

  std::unique_ptr<TalvoraAppGraph> graph;
};

TEST_F(CreatorTabsOnTheDevserver, TheDashboardFeaturesTheFirstStoryAndCountsTheStudio) {
  UiTest test;
  show(test, tabs()[0]);
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/dashboard"), 1u);
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/stories"), 1u);
  // Once in the hero and once on the story's own card.
  EXPECT_EQ(textNodes(test, "The Lantern Keep").size(), 2u);
  for (const char* figure : {"8", "3", "1000", "412.37"}) test.onNodeWithText(figure).assertExists();
  // The first six of eight stories; the sixth has no title.
  test.onNodeWithText("Untitled story", true).assertExists();
  test.onNodeWithText("Quiet Valley", true).assertDoesNotExist();
  test.onNodeWithText("The Moth Parliament", true).assertDoesNotExist();
}

TEST_F(CreatorTabsOnTheDevserver, StoriesAndWorldsWithTheirDetailLines) {
  {
    // The extra height leaves room for the later stories, which a phone-sized window might not
    // reach.
    UiTest test(UiTestOptions{.height = ui::Dp(2400)});
    show(test, tabs()[1]);
    for (const char* line : {"Published \u00B7 Current version: 4 \u00B7 Published version: 4",
                             "Needs changes \u00B7 Current version: 2 \u00B7 Published version: 1",
                             "In review \u00B7 Current version: 3 \u00B7 Published version: 2",
                             "Paused \u00B7 Current version: 1", "Untitled story", "Draft"}) {
      test.onNodeWithText(line).assertExists();
    }
    // The untitled draft has neither tagline nor versions: two lines, 4 apart.
    const auto untitled = test.onNodeWithText("Untitled story").boundsDp();
    const auto drafts = textNodes(test, "Draft");
    // Exactly one match makes sure that the line measured next belongs to the untitled story.
    ASSERT_EQ(drafts.size(), 1u);
    // Node bounds are in pixels, hence the division by the density of 3 before comparing with a
    // position in dp.
    EXPECT_NEAR(testing::dpBounds(drafts.front(), 3).top, untitled.bottom + 4, 0.5);
  }
  {
    UiTest test;
    show(test, tabs()[2]);
    EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/worlds"), 1u);
    // A world without facts still gets its count, as "Facts: 0".
    for (const char* line : {"The Drowned Harbour", "Active \u00B7 Facts: 3", "Glass Orchard", "Active \u00B7 Facts: 1",
                             "Ember Frontier", "Draft \u00B7 Facts: 0"}) {
      test.onNodeWithText(line).assertExists();
    }
  }
}

TEST_F(CreatorTabsOnTheDevserver, AThousandSubscribersAndTheStatement) {
  {
    UiTest test;
    show(test, tabs()[3]);
    EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/subscribers/stats"), 1u);
    EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/subscribers"), 1u);
    for (const char* figure : {"1000", "875", "100"}) test.onNodeWithText(figure).assertExists();
    test.onNodeWithText("Active \u00B7 tier-patron \u00B7 2026-02-02T09:01:00Z").assertExists();
    const auto rows = textsStartingWith(test, "user-");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "user-0001");
    // The list composes only the rows near the visible part, so few of the user texts exist as
    // nodes at a time.
    EXPECT_LT(rows.size(), 15u);  // of 1,000
  }
  {
    UiTest test;
    show(test, tabs()[4]);
    // Amounts carry the currency code and no thousands separator, as in 4818.13.
    for (const char* text : {"USD 412.37", "USD 4818.13", "1184", "12.5%", "3", "Next statement", "2027-01-05",
                             "Next payment", "2027-01-15"}) {
      test.onNodeWithText(text).assertExists();
    }
  }
}

// Ids that repeat or are blank must not cost the user a row. The replies are built from copies of
// the studio's fixtures, so the other fields keep realistic values.
TEST_F(CreatorTabsOnTheDevserver, RepeatedIdsFromTheServerShowEveryItem) {
  namespace json = boost::json;
  const tools::devserver::CreatorStudio studio;
  // Two stories under one story id, and two without a story id under one object id.
  json::array stories;
  for (const char* title : {"First copy", "Second copy", "Third copy", "Fourth copy"}) {
    json::object story = studio.stories.at(0).as_object();
    story["title"] = title;
    // The size is read before the append: it is 0 and 1 for the first two copies, which keep the
    // shared story id, and 2 and 3 for the last two, which lose it.
    if (stories.size() >= 2) story["story_id"] = "";
    stories.emplace_back(std::move(story));
  }
  json::array worlds;
  for (const char* title : {"Orchard one", "Orchard two"}) {
    json::object world = studio.worlds.at(1).as_object();  // no world id
    world["title"] = title;
    worlds.emplace_back(std::move(world));
  }
  json::array subscribers;
  for (const char* tier : {"tier-one", "tier-two", "tier-three"}) {
    // The user id is blank, not absent, so the row has to fall back to "sub-1"; the tier is all
    // that tells the three apart.
    subscribers.emplace_back(
        json::object{{"_id", "sub-1"}, {"user_id", "  "}, {"tier_id", tier}, {"status", "active"}});
  }
  // The scripts must be in place before show(), since composing a tab sends its request.
  server.routes().script("GET", "/api/v1/creator/stories",
                         {tools::devserver::successReply(json::object{{"stories", stories}})});
  server.routes().script("GET", "/api/v1/creator/worlds",
                         {tools::devserver::successReply(json::object{{"worlds", worlds}})});
  server.routes().script("GET", "/api/v1/creator/subscribers",
                         {tools::devserver::successReply(json::object{{"subscribers", subscribers}})});
  // Each text must occur exactly once, so both a lost and a doubled row fail. The start at -1 lets
  // a first node at the very top, 0, pass.
  const auto showsEach = [](UiTest& test, std::initializer_list<const char*> texts) {
    float top = -1;
    for (const char* text : texts) {
      const auto nodes = textNodes(test, text);
      ASSERT_EQ(nodes.size(), 1u) << text;
      EXPECT_GT(nodes.front().bounds.top, top) << text;  // in the server's order
      top = nodes.front().bounds.top;
    }
  };
  {
    UiTest test;
    show(test, tabs()[1]);
    showsEach(test, {"First copy", "Second copy", "Third copy", "Fourth copy"});
  }
  {
    UiTest test;
    show(test, tabs()[2]);
    showsEach(test, {"Orchard one", "Orchard two"});
  }
  {
    UiTest test;
    show(test, tabs()[3]);
    // The three rows share this text, so the count proves that none was merged, and their tier
    // lines below prove the order.
    EXPECT_EQ(textNodes(test, "sub-1").size(), 3u);
    showsEach(test, {"Active \u00B7 tier-one", "Active \u00B7 tier-two", "Active \u00B7 tier-three"});
  }
}

// Five tabs, three sizes, two themes and two locales make 60 pictures. They are saved, not
// compared; the checks are those in show(), which fail on a load that ends in an error or never
// ends.
TEST_F(CreatorTabsOnTheDevserver, SnapshotsOfEveryTab) {
  const struct { float width, height, density; } sizes[] = {{390, 844, 2}, {1280, 800, 1}, {300, 844, 1}};
  for (const Tab& tab : tabs()) {
    for (const auto& size : sizes) {
      for (bool dark : {false, true}) {
        for (const char* locale : {"en", "ar"}) {
          // Gives names such as "creator_dashboard_dark_ar_390x844". The size is in dp, so it
          // stays 390x844 although that window is rendered at density 2.
          const std::string name = std::string("creator_") + tab.name + "_" + (dark ? "dark" : "light") + "_" + locale +
                                   "_" + std::to_string(static_cast<int>(size.width)) + "x" +
                                   std::to_string(static_cast<int>(size.height));
          SCOPED_TRACE(name);
          // A fresh UiTest for each combination keeps state from carrying over. The direction is
          // derived from the locale, which lays Arabic out from right to left.
          UiTest test(UiTestOptions{.width = ui::Dp(size.width),
                                    .height = ui::Dp(size.height),
                                    .density = size.density,
                                    .layoutDirection = ui::layoutDirectionOf(locale),
                                    .darkTheme = dark});
          show(test, tab, locale);
          test.saveSnapshot(name);
        }
      }
    }
  }
}

}  // namespace
}  // namespace talvora::shared::ios
