// The session list: its rows and detail lines, one opening at a time from a tap, the
// failure line under the tapped row and what a refresh keeps.

#include <gtest/gtest.h>

#include "fake_reader_session.hpp"
#include "mobile/shared-ios/screens/reader/session_list_screen.hpp"
#include "reader_test_support.hpp"

namespace talvora::shared::ios {
namespace {

using testing::answer;
using testing::failure;
using testing::sampleSessions;

// The tests script the fake session's load and open answers, put the list up with showList, tap by
// visible text and then read the texts, the state of the cards, the calls the fake counted and the
// routes the screen handed out. An answer with a delay leaves a window between the tap and the
// next advance of the clock, in which the opening state can be checked.
class SessionListTest : public testing::ReaderUiTest {
 protected:
  // The load's answer must be set before this call, since showing the screen starts the load.
  // Reading visible_ inside the content lets a test take the screen away without another show.
  void showList() {
    show([this] {
      if (visible_.value()) SessionListScreen(session, [this](const UiPlayerRoute& r) { routes.push_back(r); });
    });
    test.advanceTimeBy(100);
  }
  // In tree order, everything clickable except Refresh counts as a card. Disabled cards keep their
  // click action, so they are listed as false rather than left out.
  std::vector<bool> cardsEnabled() {
    std::vector<bool> out;
    for (const auto& n : test.allNodes([](const ui::SemanticsNode& n) { return n.config.onClick != nullptr; }))
      if (n.config.text.empty() || n.config.text[0] != "Refresh") out.push_back(!n.config.disabled);
    return out;
  }

  testing::FakeReaderSession session;
  std::vector<UiPlayerRoute> routes;
  ui::MutableState<bool> visible_ = ui::mutableStateOf(true);
};

TEST_F(SessionListTest, RowsInTheServicesOrderWithTheirDetailLines) {
  session.sessionsOp.otherwise = answer(sampleSessions());
  showList();
  // The detail line is the status, joined with "In progress" when the session has started: s-1 is
  // active and started and gets both, s-2 is paused and not started and gets one. The title of s-2
  // is a single space, which counts as blank.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Your sessions", "Refresh", "Harbour Lights", "Active · In progress",
                                               "Untitled story", "Paused", "The Glass Orchard",
                                               // A word the labels do not list reads as itself.
                                               "Waiting · In progress", "Night Train", "Mystery"}));
  const auto title = test.onNodeWithText("Harbour Lights", false, false).boundsDp();
  const auto detail = test.onNodeWithText("Active · In progress", false, false).boundsDp();
  EXPECT_NEAR(detail.top - title.bottom, 4, 0.5);
  EXPECT_NEAR(title.left, 16 + 16, 0.5);

  session.sessionsOp.otherwise = answer(std::vector<UiSession>{});
  click("Refresh");
  test.advanceTimeBy(100);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Your sessions", "Refresh",
                                               "You have no sessions yet. Start a story to begin."}));
}

TEST_F(SessionListTest, ATapOpensOneSessionAtATimeAndHandsItsRoute) {
  session.sessionsOp.otherwise = answer(sampleSessions());
  session.openOp.otherwise = answer(UiPlayerRoute{"s-2", ""}, 300);
  showList();
  click("Untitled story");
  EXPECT_TRUE(shows("Opening…"));
  // The whole list is locked while one session opens, not just the tapped card.
  EXPECT_EQ(cardsEnabled(), std::vector<bool>(4, false));
  click("Harbour Lights");  // disabled: ignored
  click("Opening…");
  test.advanceTimeBy(300);
  EXPECT_EQ(session.openOp.calls, 1);
  ASSERT_EQ(session.opened.size(), 1u);
  // The screen passes on the whole session, not only its id.
  EXPECT_EQ(session.opened[0], sampleSessions()[1]);
  EXPECT_EQ(routes, (std::vector<UiPlayerRoute>{{"s-2", ""}}));
  EXPECT_FALSE(shows("Opening…"));
  EXPECT_EQ(cardsEnabled(), std::vector<bool>(4, true));

  // Two taps before a frame, on two cards: one opening.
  doubleTapInOneFrame("Night Train");
  // doubleTapInOneFrame has waited for idle by now, so this tap meets a disabled card.
  click("The Glass Orchard");
  test.advanceTimeBy(1000);
  // One call from the first half of the test and one from the double tap.
  EXPECT_EQ(session.openOp.calls, 2);
  EXPECT_EQ(session.opened.back().id, "s-4");
}

TEST_F(SessionListTest, AFailureStaysUnderItsRowThroughARefreshUntilTheNextTap) {
  session.sessionsOp.otherwise = answer(sampleSessions());
  // Taken in order by the three taps below: a message shown as it is, an empty one that gives the
  // generic text, and a success.
  session.openOp.queued = {failure<UiPlayerRoute>(std::runtime_error("Session is ended")),
                           failure<UiPlayerRoute>(std::runtime_error("")),
                           answer(UiPlayerRoute{"s-3", "The Glass Orchard"}, 300)};
  showList();
  click("The Glass Orchard");
  test.advanceTimeBy(100);
  const auto texts1 = texts();
  const auto at = std::find(texts1.begin(), texts1.end(), "Session is ended");
  ASSERT_NE(at, texts1.end());
  // texts() is in tree order, so the entry just before the failure is the line above it, here the
  // detail line of s-3.
  EXPECT_EQ(*(at - 1), "Waiting · In progress");  // under the tapped row
  EXPECT_EQ(count("Session is ended"), 1);
  EXPECT_EQ(cardsEnabled(), std::vector<bool>(4, true));

  click("Refresh");
  test.advanceTimeBy(100);
  // One load from showList and one from the refresh.
  EXPECT_EQ(session.sessionsOp.calls, 2);
  EXPECT_TRUE(shows("Session is ended"));

  click("The Glass Orchard");
  EXPECT_FALSE(shows("Session is ended"));
  EXPECT_TRUE(shows("Opening…"));
  test.advanceTimeBy(100);
  EXPECT_TRUE(shows("Something went wrong. Please try again."));
  click("Harbour Lights");  // another row: the failure line goes with its opening
  EXPECT_FALSE(shows("Something went wrong. Please try again."));
  test.advanceTimeBy(300);
  // Of the three openings only the last succeeded, and the failed ones handed out nothing.
  EXPECT_EQ(routes.size(), 1u);
}

TEST_F(SessionListTest, RepeatedIdsShowEveryRow) {
  std::vector<UiSession> rows = sampleSessions();
  rows.push_back(UiSession{.id = "s-1", .title = "Harbour Lights again", .status = "completed", .started = true});
  // Equal to the first row in every field, so neither the id nor the content tells the two apart.
  // count compares whole texts, so "Harbour Lights again" is not among the 2.
  rows.push_back(UiSession{.id = "s-1", .title = "Harbour Lights", .status = "active", .started = true});
  session.sessionsOp.otherwise = answer(rows);
  showList();
  EXPECT_TRUE(shows("Harbour Lights again"));
  EXPECT_EQ(count("Harbour Lights"), 2);
  EXPECT_TRUE(shows("Completed · In progress"));
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(SessionListTest, LeavingCancelsTheOpening) {
  session.sessionsOp.otherwise = answer(sampleSessions());
  session.openOp.otherwise = answer(UiPlayerRoute{"s-1", "Harbour Lights"}, 300);
  showList();
  click("Harbour Lights");
  visible_.setValue(false);
  // Well past the 300 ms of the answer, so an opening that was not cancelled would have handed its
  // route by now.
  test.advanceTimeBy(1000);
  EXPECT_EQ(session.openOp.cancelled, 1);
  EXPECT_TRUE(routes.empty());
}

}  // namespace
}  // namespace talvora::shared::ios
