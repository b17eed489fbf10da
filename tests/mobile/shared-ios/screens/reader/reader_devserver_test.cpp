// The reader screens over the real composition root against the devserver's catalogue and
// sessions, on the main loop's real clock: what goes on the wire (the server's counters),
// what an answer still on its way leaves on screen, and the openings.

#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "mobile/shared-ios/screens/reader/session_list_screen.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/http/curl_engine.hpp"
#include "real_loop_ui.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"
#include "tools/devserver/envelope.hpp"

namespace talvora::shared::ios {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using tools::devserver::DevReply;
using tools::devserver::successReply;

// Runs the discover, detail and session screens against the devserver through a real curl
// transport. A test shows a screen, waits for text that the answer brings, acts through the field
// and buttons, and compares the server's captured requests with what is drawn. Scripted replies
// are put in place before the action that fetches them. The clock is real, so a test that expects
// nothing to happen lets the loop run on for a while before it looks.
constexpr const char* kFeed = "/api/v1/discovery/feed";
constexpr const char* kSearch = "/api/v1/discovery/search";

// A catalogue answer with these stories, sent after delayMs.
DevReply storiesReply(const std::vector<std::pair<std::string, std::string>>& idsAndTitles, std::int64_t delayMs,
                      const char* list = "stories") {
  json::array stories;
  // Ids are passed on as given, repeats included, which the tests of repeated rows rely on.
  for (const auto& [id, title] : idsAndTitles) stories.emplace_back(json::object{{"story_id", id}, {"title", title}});
  DevReply reply = successReply(json::object{{list, std::move(stories)}});
  reply.delayMillis = delayMs;
  return reply;
}

// Takes the server and the sign-in from AppGraphFixture and adds a loop-driven UI, so a test can
// look at both ends of a request.
class ReaderOnTheDevserver : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  void SetUp() override {
    ui::setResourceRoot(resources::bundleDirectory());
    // Has to come before the sign-in, so that the graph made there sends through this engine and a
    // test can watch its transfers.
    httpEngine = transport;
    graph = signedIn("Reader", "reader@x.test");
    // A fatal failure in SetUp keeps the test body from running, so session() is not reached with
    // a null graph.
    ASSERT_NE(graph, nullptr);
  }
  void TearDown() override {
    // The screen goes before the graph whose session it uses. The test body has also returned by
    // now, so locals that the screen captured by reference no longer exist.
    ui.setContent([] {});
    graph.reset();
    ui::setResourceRoot({});
  }

  void show(std::function<void()> screen) {
    // Kept as a member because the content lambda holds only this and calls the screen again
    // whenever it is recomposed.
    screen_ = std::move(screen);
    ui.setContent([this] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})},
                                   [&] { TalvoraTheme(false, [&] { screen_(); }); });
    });
  }
  AppSession& session() { return graph->session(); }
  std::size_t count(const char* method, const std::string& path) { return server.capturedCount(method, path); }
  // The titles of the story cards on screen, in order.
  std::vector<std::string> titlesAmong(const std::vector<std::string>& known) {
    // Keeps the order and any repeats of the screen's texts, so comparing the result with an
    // expected list checks both.
    std::vector<std::string> out;
    for (const auto& t : ui.texts())
      if (std::find(known.begin(), known.end(), t) != known.end()) out.push_back(t);
    return out;
  }
  void search(const std::string& query) {
    // A failed assertion leaves this helper only; the calling test carries on.
    ASSERT_TRUE(ui.setFieldText(query));
    // Gives the new text a moment to reach the screen before the button reads it.
    ui.runFor(20ms);
    ASSERT_TRUE(ui.click("Search"));
  }

  testing::RealLoopUi ui;
  std::shared_ptr<platform::http::CurlEngine> transport = std::make_shared<platform::http::CurlEngine>();
  std::unique_ptr<TalvoraAppGraph> graph;
  std::function<void()> screen_;
};

// Listed in the order the feed shows them, so it serves both as the filter for titlesAmong and as
// the expected result.
const std::vector<std::string> kCatalogue = {"Night Train to Vell", "Harbour Lights", "Paper Moon Motel",
                                             "The Glass Orchard", "Salt and Iron"};

TEST_F(ReaderOnTheDevserver, TheFeedInItsMergedOrderAndAnEqualTrimmedQueryIsNeverFetchedAgain) {
  show([this] { DiscoverScreen(session(), [](const UiStory&) {}); });
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Salt and Iron"); }));
  // Featured, then recommended, then the plain list, each story once.
  EXPECT_EQ(titlesAmong(kCatalogue), kCatalogue);
  EXPECT_EQ(count("GET", kFeed), 1u);

  ASSERT_TRUE(ui.setFieldText("  fantasy "));
  ui.runFor(300ms);
  // Counts requests to any path; the one is the opening feed.
  EXPECT_EQ(server.captured().size(), 1u);  // typing sent nothing
  ASSERT_TRUE(ui.click("Search"));
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Search results") && ui.shows("Salt and Iron"); }));
  EXPECT_EQ(titlesAmong(kCatalogue), (std::vector<std::string>{"The Glass Orchard", "Salt and Iron"}));
  ASSERT_EQ(count("GET", kSearch), 1u);
  EXPECT_EQ(server.captured().back().target, "/api/v1/discovery/search?q=fantasy&limit=20&skip=0");

  // The same words, pressed again and retyped with other spaces: nothing goes out.
  ASSERT_TRUE(ui.click("Search"));
  // The tab is trimmed away, leaving the query already shown. Together with the presses before and
  // after, that makes three that must send nothing.
  search("fantasy\t");
  ASSERT_TRUE(ui.click("Search"));
  ui.runFor(500ms);
  EXPECT_EQ(count("GET", kSearch), 1u);
  // The feed and the single search, with nothing else on any path.
  EXPECT_EQ(server.captured().size(), 2u);
  EXPECT_TRUE(ui.shows("Salt and Iron"));

  // A blank field brings the feed back.
  search(" ");
  // Waits for a title that the search results did not have, so the old list cannot satisfy the
  // condition.
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Recommended for you") && ui.shows("Night Train to Vell"); }));
  EXPECT_EQ(count("GET", kFeed), 2u);
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(ReaderOnTheDevserver, ASlowAnswerOvertakenByANewQueryNeverShows) {
  show([this] { DiscoverScreen(session(), [](const UiStory&) {}); });
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Salt and Iron"); }));
  // The first search is answered late, with a story the second never brings.
  server.routes().script("GET", kSearch, {storiesReply({{"stale", "Slow and stale"}}, 1500)});
  search("slow");
  // The single scripted reply goes to the first search that arrives. Without this wait the second
  // query could overtake the first before it was sent and receive the late reply itself.
  ASSERT_TRUE(ui.runUntil([&] { return count("GET", kSearch) == 1; }));
  search("orchard");
  // Stays true once set, so even a brief showing of the stale story between two checks of the
  // final screen is caught.
  bool staleShown = false;
  const auto watch = [&] { staleShown = staleShown || ui.shows("Slow and stale"); };
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("The Glass Orchard") && !ui.spinner(); }, 10s, watch));
  // Until the late exchange has ended, answered or dropped, and a while for what it left.
  ASSERT_TRUE(ui.runUntil([&] { return transport->activeTransfers() == 0; }, 10s, watch));
  ui.runFor(100ms, watch);
  EXPECT_FALSE(staleShown);
  EXPECT_EQ(titlesAmong({"The Glass Orchard", "Slow and stale", "Salt and Iron"}),
            std::vector<std::string>{"The Glass Orchard"});
  // The overtaken search still counts, since it had reached the server.
  EXPECT_EQ(count("GET", kSearch), 2u);
  EXPECT_EQ(server.captured().back().target, "/api/v1/discovery/search?q=orchard&limit=20&skip=0");
}

TEST_F(ReaderOnTheDevserver, TheListStaysDuringARefreshAndRepeatedIdsShowEveryRow) {
  show([this] { DiscoverScreen(session(), [](const UiStory&) {}); });
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Salt and Iron"); }));
  // The 800 ms delay leaves time to watch the old list while the refresh is under way.
  server.routes().script("GET", kFeed,
                         {storiesReply({{"fresh", "Fresh arrival"}, {"fresh", "Fresh arrival, again"}}, 800)});
  ASSERT_TRUE(ui.click("Refresh"));
  bool listLeft = false;
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Fresh arrival"); }, 10s,
                          [&] {
                            // Looks only until the new story appears, because from then on the old
                            // list is meant to be gone. Before that, a spinner or a missing old
                            // title counts as the list having left.
                            if (!ui.shows("Fresh arrival"))
                              listLeft = listLeft || ui.spinner() || !ui.shows("Salt and Iron");
                          }));
  EXPECT_FALSE(listLeft);
  EXPECT_EQ(count("GET", kFeed), 2u);
  // The feed drops a repeated id; a search keeps it, and every row shows.
  EXPECT_FALSE(ui.shows("Fresh arrival, again"));
  server.routes().script("GET", kSearch, {storiesReply({{"twin", "Twin one"}, {"twin", "Twin two"}}, 0)});
  search("twins");
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Twin two"); }));
  EXPECT_TRUE(ui.shows("Twin one"));
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(ReaderOnTheDevserver, ADoubleTapOnTheDetailStartsOneSession) {
  std::vector<UiPlayerRoute> routes;
  // The story is made here, so the detail screen needs no catalogue fetch; its id is the one in
  // the path counted below.
  const UiStory story{.id = "glass-orchard", .title = "The Glass Orchard", .tagline = "", .synopsis = ""};
  show([&] { StoryDetailScreen(story, session(), [&](const UiPlayerRoute& r) { routes.push_back(r); }); });
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Start or continue"); }));
  ASSERT_TRUE(ui.click("Start or continue", 2));
  // Waiting for the button's label as well as the route makes sure the screen is back at rest.
  ASSERT_TRUE(ui.runUntil([&] { return !routes.empty() && ui.shows("Start or continue"); }));
  // Leaves time for a second request, had the second tap started one, to reach the server and be
  // counted.
  ui.runFor(300ms);
  EXPECT_EQ(count("POST", "/api/v1/stories/glass-orchard/sessions"), 1u);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_FALSE(routes[0].sessionId.empty());
  EXPECT_EQ(routes[0].title, "The Glass Orchard");
}

TEST_F(ReaderOnTheDevserver, TheSessionListOpensAPausedSessionOnce) {
  std::vector<UiPlayerRoute> routes;
  show([&] { SessionListScreen(session(), [&](const UiPlayerRoute& r) { routes.push_back(r); }); });
  ASSERT_TRUE(ui.runUntil([&] { return ui.shows("Night Train to Vell"); }));
  EXPECT_EQ(count("GET", "/api/v1/sessions/enriched"), 1u);
  // The whole screen in order: the title, the button, then each session's title followed by its
  // status line, so a status on the wrong row would fail.
  EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Your sessions", "Refresh", "Harbour Lights", "Active · In progress",
                                                  "Night Train to Vell", "Paused · In progress", "The Glass Orchard",
                                                  "Ended · In progress"}));
  ASSERT_TRUE(ui.click("Night Train to Vell", 2));
  ASSERT_TRUE(ui.runUntil([&] { return !routes.empty(); }));
  ui.runFor(300ms);
  // Opening a paused session resumes it on the server, and the two taps must do so once.
  EXPECT_EQ(count("POST", "/api/v1/sessions/sess-train/resume"), 1u);
  // Comparing the whole list also rules out a second route from the second tap.
  EXPECT_EQ(routes, (std::vector<UiPlayerRoute>{{"sess-train", "Night Train to Vell"}}));
  EXPECT_TRUE(ui.failures.empty());
}

}  // namespace
}  // namespace talvora::shared::ios
