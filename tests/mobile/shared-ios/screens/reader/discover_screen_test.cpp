// The discover tab and the story list on virtual time over a scripted app session: when a
// list is fetched and with which query, which title it shows, and what outlives a refresh,
// a new query and a failure.

#include <gtest/gtest.h>

#include "fake_reader_session.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "reader_test_support.hpp"

namespace talvora::shared::ios {
namespace {

using resources::Res;
using testing::answer;
using testing::failure;
using testing::sampleStories;
using testing::story;

// Shows a reader screen over a session that answers from scripts, then drives it with clicks,
// typed text and virtual time. A test scripts its answers, shows the screen, moves the clock past
// an answer's delay (100 ms unless the script gives another), and compares what is drawn with the
// queries and calls the session recorded. A tapped card comes back through the screen's callback
// into chosen. The counters run on through a whole test, so each expected number includes the
// opening fetch.
class DiscoverScreenTest : public testing::ReaderUiTest {
 protected:
  void showDiscover() {
    show([this] { DiscoverScreen(session, [this](const UiStory& s) { chosen.push_back(s); }); });
  }

  testing::FakeReaderSession session;
  std::vector<UiStory> chosen;
};

TEST_F(DiscoverScreenTest, OpensOnTheFeedUnderTheRecommendedTitle) {
  session.discoverOp.otherwise = answer(sampleStories());
  showDiscover();
  // The clock has not moved yet, so the answer is still inside its 100 ms delay; the title has to
  // wait for the list.
  EXPECT_TRUE(spinner());
  EXPECT_FALSE(shows("Recommended for you"));
  test.advanceTimeBy(100);
  // The feed is asked for as an empty query, and opening the screen asks for it once.
  EXPECT_EQ(session.queries, std::vector<std::string>{""});
  EXPECT_TRUE(shows("Recommended for you"));
  EXPECT_TRUE(shows("Harbour Lights"));
  EXPECT_TRUE(shows("  Night Train  "));  // shown as sent
  field().assertExists();
  click("The Glass Orchard");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], sampleStories()[1]);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(DiscoverScreenTest, TypingFetchesNothingAndSearchFetchesTheTrimmedQueryOnce) {
  session.discoverOp.otherwise = answer(sampleStories());
  showDiscover();
  test.advanceTimeBy(100);
  // The padding mixes a plain space, a no-break space and a tab, so trimming that knew the plain
  // space alone would send a different query.
  typeInField(" \u00a0night train\t ");
  test.advanceTimeBy(1000);
  EXPECT_EQ(session.discoverOp.calls, 1);  // typing alone fetched nothing
  // Trimming applies to the query sent, while the field keeps the text exactly as typed.
  EXPECT_EQ(field().config().editableText, " \u00a0night train\t ");

  // The standing answer is taken when a call runs, so it has to be replaced before the click.
  session.discoverOp.otherwise = answer(std::vector<UiStory>{story("night-train", "Night Train")});
  click("Search");
  EXPECT_TRUE(spinner());  // the new query starts afresh, title row included
  EXPECT_FALSE(shows("Recommended for you"));
  test.advanceTimeBy(100);
  EXPECT_EQ(session.queries, (std::vector<std::string>{"", "night train"}));
  EXPECT_TRUE(shows("Search results"));
  EXPECT_TRUE(shows("Night Train"));
  EXPECT_FALSE(shows("Harbour Lights"));

  // The same words again, even spelled with other spaces around them: no fetch, the list stays.
  click("Search");
  typeInField("night train   ");
  click("Search");
  test.advanceTimeBy(1000);
  // Two calls in all: the opening feed and the first search.
  EXPECT_EQ(session.discoverOp.calls, 2);
  EXPECT_TRUE(shows("Night Train"));
  EXPECT_FALSE(spinner());

  // An empty or blank field after a search brings the feed back under its own title.
  for (const char* blank : {"", "   "}) {
    SCOPED_TRACE(blank);
    // Each round moves to another query first. Without it the second blank would equal the empty
    // query already on screen, and an equal query is not fetched again.
    typeInField("dragons");
    click("Search");
    test.advanceTimeBy(100);
    session.discoverOp.otherwise = answer(sampleStories());
    typeInField(blank);
    click("Search");
    test.advanceTimeBy(100);
    EXPECT_EQ(session.queries.back(), "");
    EXPECT_TRUE(shows("Recommended for you"));
    EXPECT_TRUE(shows("Harbour Lights"));
  }
}

TEST_F(DiscoverScreenTest, ASlowAnswerOvertakenByANewQueryNeverShows) {
  session.discoverOp.queued = {answer(sampleStories()),
                               answer(std::vector<UiStory>{story("slow", "Slow and stale")}, 1000),
                               answer(std::vector<UiStory>{story("fast", "Fast and fresh")}, 100)};
  showDiscover();
  test.advanceTimeBy(100);
  typeInField("slow");
  click("Search");
  // Only 50 of the slow answer's 1000 ms have passed, so its fetch is still running when the next
  // query replaces it.
  test.advanceTimeBy(50);
  typeInField("fast");
  click("Search");
  EXPECT_EQ(session.discoverOp.cancelled, 1);  // the running fetch ended with its query
  test.advanceTimeBy(100);
  EXPECT_TRUE(shows("Fast and fresh"));
  // Runs far past the moment the slow answer was due, so a late arrival would have shown by now.
  test.advanceTimeBy(2000);
  EXPECT_TRUE(shows("Fast and fresh"));
  EXPECT_FALSE(shows("Slow and stale"));
  EXPECT_EQ(session.queries, (std::vector<std::string>{"", "slow", "fast"}));
}

TEST_F(DiscoverScreenTest, TheListStaysDuringARefreshAndAFailureOffersRetryOfTheSameQuery) {
  session.discoverOp.queued = {answer(sampleStories()),
                               answer(std::vector<UiStory>{story("new", "Fresh arrival")}, 500)};
  showDiscover();
  test.advanceTimeBy(100);
  click("Refresh");
  // Half of the refresh's 500 ms delay; the next 250 ms complete it.
  test.advanceTimeBy(250);
  EXPECT_FALSE(spinner());
  EXPECT_TRUE(shows("Harbour Lights"));  // still the old list
  test.advanceTimeBy(250);
  EXPECT_TRUE(shows("Fresh arrival"));
  EXPECT_FALSE(shows("Harbour Lights"));

  typeInField("gone");
  // The queue is empty again here, so the search takes the first failure and the two retries take
  // the other answers in order.
  session.discoverOp.queued = {failure<std::vector<UiStory>>(std::runtime_error("The catalogue is resting")),
                               failure<std::vector<UiStory>>(std::runtime_error(" ")),
                               answer(std::vector<UiStory>{story("back", "Back again")})};
  click("Search");
  test.advanceTimeBy(100);
  EXPECT_TRUE(shows("The catalogue is resting"));
  field().assertIsEnabled();  // the search bar stays usable
  click("Retry");
  test.advanceTimeBy(100);
  // A failure whose message is blank gets the general text instead of an empty line.
  EXPECT_TRUE(shows("Something went wrong. Please try again."));
  click("Retry");
  test.advanceTimeBy(100);
  EXPECT_TRUE(shows("Back again"));
  // The two empty queries are the opening and the refresh; the three others are the search and its
  // two retries, which keep the query.
  EXPECT_EQ(session.queries, (std::vector<std::string>{"", "", "gone", "gone", "gone"}));
}

TEST_F(DiscoverScreenTest, RepeatedIdsShowEveryRowAndOnlyTheVisibleRowsAreComposed) {
  std::vector<UiStory> many;
  // Only seven ids serve a thousand rows, so row 7 repeats the id of row 0. The titles differ,
  // which lets each row be told apart.
  for (int i = 0; i < 1000; ++i) many.push_back(story("id-" + std::to_string(i % 7), "Story " + std::to_string(i)));
  session.discoverOp.otherwise = answer(many);
  showDiscover();
  test.advanceTimeBy(100);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
  // Collects the composed nodes whose first text begins with "Story ", so its size tells how many
  // rows exist at this moment, not how many the list holds.
  const auto cards = [&] {
    return test.allNodes(
        [](const ui::SemanticsNode& n) { return !n.config.text.empty() && n.config.text[0].rfind("Story ", 0) == 0; });
  };
  const std::size_t onScreen = cards().size();
  EXPECT_GE(onScreen, 5u);
  EXPECT_LE(onScreen, 20u);  // a screenful, not a thousand
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(shows("Story " + std::to_string(i)));

  // Scrolling to the end passes every row, repeats included, and composes a screenful there.
  std::vector<bool> seen(1000, false);
  // The step limit ends the loop if the list stops moving; the count below then fails instead of
  // the test hanging.
  for (int step = 0; step < 400 && !seen[999]; ++step) {
    // Dropping the six characters of "Story " leaves the row number, so "Story 42" marks seen[42].
    for (const auto& n : cards()) seen[static_cast<std::size_t>(std::stoi(n.config.text[0].substr(6)))] = true;
    test.wheel({195, 500}, {0, 600});
    test.advanceTimeBy(500);  // the wheel glides
  }
  // The loop turns the wheel after its last reading, so the rows that turn brought in are read
  // here.
  for (const auto& n : cards()) seen[static_cast<std::size_t>(std::stoi(n.config.text[0].substr(6)))] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1000);
  EXPECT_LE(cards().size(), 20u);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(DiscoverScreenTest, TheStoryListFetchesOnceAndAgainOnRefresh) {
  session.libraryOp.otherwise = answer(std::vector<UiStory>{});
  show([this] {
    StoryListScreen(
        Res::string::library_title(), [this] { return session.library(); },
        [this](const UiStory& s) { chosen.push_back(s); });
  });
  test.advanceTimeBy(100);
  EXPECT_TRUE(shows("Your library"));
  EXPECT_TRUE(shows("No stories here yet."));
  // Compares every text in order, so an extra row or a second title would fail too.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Your library", "Refresh", "No stories here yet."}));
  // A change of language redraws the screen but must not count as a reason to fetch.
  setLocale("de");
  test.advanceTimeBy(500);
  EXPECT_EQ(session.libraryOp.calls, 1);
  // Back to English before the next click, which finds its button by the English label.
  setLocale("en");
  session.libraryOp.otherwise = answer(sampleStories());
  click("Refresh");
  test.advanceTimeBy(100);
  EXPECT_EQ(session.libraryOp.calls, 2);
  EXPECT_FALSE(shows("No stories here yet."));
  click("Harbour Lights");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].id, "harbour-lights");
}

}  // namespace
}  // namespace talvora::shared::ios
