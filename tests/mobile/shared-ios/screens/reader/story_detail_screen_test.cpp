// The story detail page: what it shows of the story handed in, and the start-or-continue
// operation with its opening state, its failure line and its end when the page leaves.

#include <gtest/gtest.h>

#include "fake_reader_session.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "reader_test_support.hpp"

namespace talvora::shared::ios {
namespace {

using testing::answer;
using testing::failure;
using testing::story;

// The tests hand a story to the page, press its one button and follow the opening through the
// button's label and enabled state, the failure line, the stories the fake recorded and the routes
// the page handed out. Successful openings are scripted to answer with this route, mostly after
// 300 ms, so the state in between can be checked before the clock is advanced.
const UiPlayerRoute kRoute{.sessionId = "s-42", .title = "Harbour Lights"};

class StoryDetailTest : public testing::ReaderUiTest {
 protected:
  // story_ is replaced before show, so the fresh content reads the new story. A test may call this
  // again to start over with another one.
  void showDetail(UiStory shown) {
    story_ = ui::mutableStateOf(std::move(shown));
    show([this] {
      if (visible_.value())
        StoryDetailScreen(story_.value(), session, [this](const UiPlayerRoute& r) { routes.push_back(r); });
    });
  }
  // Found by role because the label changes between "Start or continue" and "Opening…".
  ui::testing::NodeHandle button() { return test.onNodeWithRole(ui::Role::Button); }

  testing::FakeReaderSession session;
  std::vector<UiPlayerRoute> routes;
  ui::MutableState<UiStory> story_ = ui::mutableStateOf(UiStory{});
  ui::MutableState<bool> visible_ = ui::mutableStateOf(true);
};

TEST_F(StoryDetailTest, ShowsTheStoryAsHandedInInItsOrder) {
  UiStory full = story("harbour-lights", "  Harbour Lights ", "A lighthouse keeper hears the sea answer back.",
                       "Mara Quill", "Mystery", 4.5, 12);
  full.synopsis = "The fog has a voice.";
  showDetail(full);
  // The title is expected with its outer spaces: the page tests it for blankness but does not trim
  // it.
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                "  Harbour Lights ", "by Mara Quill", "Mystery \u00b7 Rating: 4.5 \u00b7 Plays: 12",
                "A lighthouse keeper hears the sea answer back.", "The fog has a voice.", "Start or continue"}));
  // The gaps: 16 above the tagline, 12 above the synopsis, 18 above the button.
  const auto metadata = test.onNodeWithText("Mystery \u00b7 Rating: 4.5 \u00b7 Plays: 12").boundsDp();
  const auto tagline = test.onNodeWithText("A lighthouse keeper hears the sea answer back.").boundsDp();
  const auto synopsis = test.onNodeWithText("The fog has a voice.").boundsDp();
  const auto start = button().boundsDp();
  EXPECT_NEAR(tagline.top - metadata.bottom, 16, 0.5);
  EXPECT_NEAR(synopsis.top - tagline.bottom, 12, 0.5);
  EXPECT_NEAR(start.top - synopsis.bottom, 18, 0.5);
  EXPECT_NEAR(test.onNodeWithText("  Harbour Lights ").boundsDp().top, 20, 0.5);
  EXPECT_LT(start.width(), 300);  // as wide as its label

  // Blank title and synopsis, empty tagline, nothing else: the fallbacks, and the tagline
  // line with its gaps stays.
  UiStory bare = story("bare", " \t ", "");
  // A no-break space alone counts as blank, like the spaces and tab of the title.
  bare.synopsis = "\u00a0";
  showDetail(bare);
  // The creator and metadata lines are left out altogether, while the empty tagline still appears
  // as "": texts() skips nodes without a text entry, not entries that are empty.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Untitled story", "",
                                               "No synopsis yet. Open the story to find out what awaits you.",
                                               "Start or continue"}));
  const auto title = test.onNodeWithText("Untitled story").boundsDp();
  const auto fallback = test.onNodeWithText("No synopsis yet. Open the story to find out what awaits you.").boundsDp();
  // The two gaps alone make 28, so a distance above 38 means that the empty line between them
  // still has height.
  EXPECT_GT(fallback.top - title.bottom, 16 + 12 + 10);  // the empty tagline keeps its line
  // Showing a story starts nothing until the button is pressed.
  EXPECT_TRUE(session.started.empty());
}

TEST_F(StoryDetailTest, AnOpeningDisablesTheButtonAndHandsTheRouteOnce) {
  session.startOp.otherwise = answer(kRoute, 300);
  const UiStory shown = story("harbour-lights", "Harbour Lights");
  showDetail(shown);
  click("Start or continue");
  button().assertIsNotEnabled().assertTextEquals({"Opening…"});
  click("Opening…");  // a tap on the disabled button does nothing
  test.advanceTimeBy(300);
  EXPECT_EQ(routes, std::vector<UiPlayerRoute>{kRoute});
  // Comparing the whole list checks both that the story was passed on unchanged and that it was
  // started once.
  EXPECT_EQ(session.started, std::vector<UiStory>{shown});
  button().assertIsEnabled().assertTextEquals({"Start or continue"});
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(StoryDetailTest, ADoubleTapWithinOneFrameStartsOneStory) {
  session.startOp.otherwise = answer(kRoute, 300);
  showDetail(story("harbour-lights", "Harbour Lights"));
  // Both taps land before a recomposition can disable the button, so the page itself has to refuse
  // the second one.
  doubleTapInOneFrame("Start or continue");
  test.advanceTimeBy(1000);
  EXPECT_EQ(session.startOp.calls, 1);
  EXPECT_EQ(routes.size(), 1u);
}

TEST_F(StoryDetailTest, AFailureShowsItsOwnWordsOrTheGenericTextUntilTheNextTap) {
  // One answer for each tap: a message shown as it is, one of only whitespace, which counts as
  // blank and gives the generic text, and a success.
  session.startOp.queued = {failure<UiPlayerRoute>(std::runtime_error("This story is resting")),
                            failure<UiPlayerRoute>(std::runtime_error(" \n")), answer(kRoute, 300)};
  UiStory shown = story("harbour-lights", "Harbour Lights");
  shown.synopsis = "The fog has a voice.";
  showDetail(shown);
  click("Start or continue");
  test.advanceTimeBy(100);
  ASSERT_TRUE(shows("This story is resting"));
  // The failure line comes 12 below the synopsis.
  EXPECT_NEAR(test.onNodeWithText("This story is resting").boundsDp().top -
                  test.onNodeWithText("The fog has a voice.").boundsDp().bottom,
              12, 0.5);
  // The button is usable again after a failure, which makes the retry below possible.
  button().assertIsEnabled().assertTextEquals({"Start or continue"});
  EXPECT_TRUE(routes.empty());

  click("Start or continue");
  EXPECT_FALSE(shows("This story is resting"));  // cleared as the new opening starts
  test.advanceTimeBy(100);
  EXPECT_TRUE(shows("Something went wrong. Please try again."));

  click("Start or continue");
  EXPECT_FALSE(shows("Something went wrong. Please try again."));
  test.advanceTimeBy(300);
  EXPECT_EQ(routes, std::vector<UiPlayerRoute>{kRoute});
}

TEST_F(StoryDetailTest, LeavingCancelsTheOpeningAndHandsNoRoute) {
  session.startOp.otherwise = answer(kRoute, 300);
  showDetail(story("harbour-lights", "Harbour Lights"));
  click("Start or continue");
  // Only 100 of the 300 ms pass, so the opening is still in flight when the page leaves.
  test.advanceTimeBy(100);
  visible_.setValue(false);
  test.advanceTimeBy(1000);
  // The wait above runs past the answer's time, so the empty routes below show that the cancelled
  // opening stayed silent.
  EXPECT_EQ(session.startOp.cancelled, 1);
  EXPECT_TRUE(routes.empty());
  // The cancellation must not surface as an error either.
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

}  // namespace
}  // namespace talvora::shared::ios
