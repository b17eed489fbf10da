// The session, turn, catalogue and side calls over real libcurl against the devserver's
// story routes: exact request lines and bodies as they arrive, and the scripted
// storyteller's streams (prose as it comes, a cut connection, an "error" verdict, a
// repeated request id).

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/scene_validator.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/catalogue_api.hpp"
#include "core/network/legal_api.hpp"
#include "core/network/library_api.hpp"
#include "core/network/product_report_api.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/sessions_list_api.hpp"
#include "core/network/settings_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/json/json_parser.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using namespace core;
using network::SessionsApi;
using platform::async::Task;
using platform::json::JsonObject;
using tools::devserver::DevRequest;
using tools::devserver::DevServer;

// Checks the typed API classes end to end: each call goes through the real HTTP client to a server
// inside the test process, which records what arrived. One test compares the recorded method,
// target, body and headers with a table, another sends awkward ids, and the rest check the decoded
// results and how the server's state changes between calls. The fixture gives each test its own
// server, and runReal drives each call to its end, so the recorded requests can be read straight
// afterwards. This locale fixes the language that the header check expects.
class EnglishLocale final : public common::LocaleProvider {
 public:
  std::string languageTag() const override { return "en"; }
};

// Gives calls with different result types the one type Task<void>, so they fit in a single table.
// The result is dropped, but an exception still passes through and fails the test. The task is a
// by-value parameter, so the coroutine frame owns it while it runs.
template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

JsonObject object(std::string_view json) { return JsonObject(platform::json::parseJson(json)); }

// GoogleTest builds a new fixture for each test, so sessions changed in one test do not affect
// another. Members are destroyed in reverse order, which lets the client and engine go before the
// server they talk to.
class StoryCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server starts first because the base URL contains the port it listens on, and the client
    // is built from that URL.
    server.start();
    env.apiBaseUrl = server.baseUrl();
    client = network::talvoraHttpClient(engine, env, std::make_shared<EnglishLocale>());
  }

  // Returns the single request recorded since the last clear, then empties the record so that the
  // next call is counted from zero. A helper that returns a value cannot use ASSERT, so a wrong
  // count is noted and the method goes on: with no request it returns an empty one, with several
  // the last.
  DevRequest onlyRequest() {
    const auto captured = server.captured();
    EXPECT_EQ(captured.size(), 1u);
    server.clearCaptured();
    return captured.empty() ? DevRequest{} : captured.back();
  }

  DevServer server;
  std::shared_ptr<platform::http::CurlEngine> engine = std::make_shared<platform::http::CurlEngine>();
  common::BuildEnvironment env;
  std::shared_ptr<platform::http::HttpClient> client;
};

// One row of the table: a call and the request it must produce. The call is a function that makes
// the task, not the task itself, so nothing is created until the row's turn comes.
struct Line {
  std::string name;
  std::function<Task<void>()> call;
  std::string method;
  std::string target;
  std::string body;
};

// The rows share one server and run in order, so changes made by one row are still there for the
// next: pause comes before resume, and end goes to sess-orchard, leaving sess-harbour open for the
// others. Some rows also pin how values are adjusted, such as a music start-up time of -4 that is
// sent as 0, or an offline-events call with false that sends no mark_shown parameter at all.
TEST_F(StoryCalls, EveryCallArrivesAsItsRequestLineAndBody) {
  SessionsApi sessions(client);
  network::DiscoveryApi discovery(client);
  network::LibraryApi library(client);
  network::SessionsListApi list(client);
  network::LegalApi legal(client);
  network::SettingsApi settings(client);
  network::SupportApi support(client);
  const std::string s = "/api/v1/sessions/sess-harbour";
  const std::vector<Line> lines = {
      {"startForStory", [&] { return discard(sessions.startForStory("glass-orchard")); }, "POST",
       "/api/v1/stories/glass-orchard/sessions", R"({"story_id":"glass-orchard"})"},
      {"create", [&] { return discard(sessions.create(object(R"({"story_id":"paper-moon","mode":"solo"})"))); }, "POST",
       "/api/v1/sessions", R"({"story_id":"paper-moon","mode":"solo"})"},
      {"start", [&] { return discard(sessions.start(object(R"({"story_id":"paper-moon"})"))); }, "POST",
       "/api/v1/sessions/start", R"({"story_id":"paper-moon"})"},
      {"get", [&] { return discard(sessions.get("sess-harbour")); }, "GET", s, ""},
      {"journal", [&] { return discard(sessions.journal("sess-harbour")); }, "GET", s + "/journal", ""},
      {"markOfflineEventsShown",
       [&] { return discard(sessions.markOfflineEventsShown("sess-harbour", object(R"({"event_ids":["ev-1"]})"))); },
       "POST", s + "/offline-events/mark-shown", R"({"event_ids":["ev-1"]})"},
      {"party", [&] { return discard(sessions.party("sess-harbour")); }, "GET", s + "/party", ""},
      {"rules", [&] { return discard(sessions.rules("sess-harbour")); }, "GET", s + "/rules", ""},
      {"state", [&] { return discard(sessions.state("sess-harbour")); }, "GET", s + "/state", ""},
      {"pause", [&] { return discard(sessions.pause("sess-harbour")); }, "POST", s + "/pause", ""},
      {"resume", [&] { return discard(sessions.resume("sess-harbour")); }, "POST", s + "/resume", ""},
      {"messages", [&] { return discard(sessions.messages("sess-harbour", 50, 0, true)); }, "GET",
       s + "/messages?limit=50&skip=0&tail=true", ""},
      {"playerSnapshot", [&] { return discard(sessions.playerSnapshot("sess-harbour", 50)); }, "GET",
       s + "/player-snapshot?limit=50&tail=true", ""},
      {"savePlaybackCheckpoint",
       [&] {
         // Fields at zero or false are written out as well: completed and expected_revision must
         // both appear in the body.
         return discard(sessions.savePlaybackCheckpoint("sess-harbour", {.assistantMessageId = "sess-harbour-a3",
                                                                         .cueId = "c2",
                                                                         .cueIndex = 2,
                                                                         .cueElapsedMs = 1250,
                                                                         .paused = true,
                                                                         .completed = false,
                                                                         .expectedRevision = 0}));
       },
       "PUT", s + "/playback-checkpoint",
       R"({"assistant_message_id":"sess-harbour-a3","cue_id":"c2","cue_index":2,"cue_elapsed_ms":1250,)"
       R"("paused":true,"completed":false,"expected_revision":0})"},
      {"intro", [&] { return discard(sessions.intro("sess-harbour")); }, "POST", s + "/intro", ""},
      {"trackStoryEvent",
       [&] { return sessions.trackStoryEvent("story_passive_continue_requested", "sess-harbour", "autoplay=true"); },
       "POST", "/api/v1/analytics/events",
       R"({"event_type":"story_passive_continue_requested","session_id":"sess-harbour","device_type":"android",)"
       R"("detail":"autoplay=true"})"},
      {"trackMusicFirstAudio", [&] { return sessions.trackMusicFirstAudio("sess-harbour", -4, "tense"); }, "POST",
       "/api/v1/analytics/events",
       R"({"event_type":"music_first_audio","session_id":"sess-harbour","platform":"android","startup_ms":0,)"
       R"("mood":"tense"})"},
      {"trackVoicePlayback",
       [&] {
         // The arguments do not follow the order of the JSON keys: 200 becomes http_status, 310
         // startup_ms and 4200 played_ms. The nullopt between the last two leaves no key in the
         // body, while the empty error class is still sent as "".
         return sessions.trackVoicePlayback("voice_line_finished", "v1", 1, 0, "warm", "miss", 200, "2xx", "", "done",
                                            310, std::nullopt, 4200, 1.0, true);
       },
       "POST", "/api/v1/analytics/events",
       R"({"event_type":"voice_line_finished","voice_request_id":"v1","platform":"android","line_ordinal":1,)"
       R"("retry_ordinal":0,"cache_hint":"warm","cache_result":"miss","status_class":"2xx","error_class":"",)"
       R"("reason":"done","http_status":200,"startup_ms":310,"played_ms":4200,"completion_ratio":1.0,)"
       R"("queue_retained":true})"},
      {"progress", [&] { return discard(sessions.progress("sess-harbour")); }, "GET", s + "/progress", ""},
      {"sidebarState", [&] { return discard(sessions.sidebarState("sess-harbour")); }, "GET", s + "/sidebar-state", ""},
      {"recap", [&] { return discard(sessions.recap("sess-harbour")); }, "GET", s + "/recap", ""},
      {"hint", [&] { return discard(sessions.hint("sess-harbour")); }, "POST", s + "/hint", ""},
      {"shareRecap", [&] { return discard(sessions.shareRecap("sess-harbour")); }, "POST", s + "/recap/share", ""},
      {"publicRecap", [&] { return discard(sessions.publicRecap("recap-sess-harbour")); }, "GET",
       "/api/v1/public/recaps/recap-sess-harbour", ""},
      {"rulesPanel", [&] { return discard(sessions.rulesPanel("sess-harbour")); }, "GET", s + "/rules-panel", ""},
      {"worldClock", [&] { return discard(sessions.worldClock("sess-harbour")); }, "GET", s + "/world-clock", ""},
      {"travel", [&] { return discard(sessions.travel("sess-harbour")); }, "GET", s + "/travel", ""},
      {"offlineEvents", [&] { return discard(sessions.offlineEvents("sess-train", true)); }, "GET",
       "/api/v1/sessions/sess-train/offline-events?mark_shown=true", ""},
      {"offlineEvents unmarked", [&] { return discard(sessions.offlineEvents("sess-train", false)); }, "GET",
       "/api/v1/sessions/sess-train/offline-events", ""},
      {"startUpdatedVersionRun", [&] { return discard(sessions.startUpdatedVersionRun("sess-harbour")); }, "POST",
       s + "/updated-version-run", ""},
      {"end", [&] { return discard(sessions.end("sess-orchard")); }, "POST", "/api/v1/sessions/sess-orchard/end", ""},
      {"feed", [&] { return discard(discovery.feed(20, 0)); }, "GET", "/api/v1/discovery/feed?limit=20&skip=0", ""},
      {"search", [&] { return discard(discovery.search("night train", 20, 0, "en")); }, "GET",
       "/api/v1/discovery/search?q=night%20train&limit=20&skip=0&language=en", ""},
      {"saved",
       [&] {
         // Saved stories are addressed by page number and page size, so {1, 20} becomes
         // page=1&per_page=20, unlike the limit and skip of the feed.
         return discard(library.saved(common::PageKey::PageNumber{1, 20}));
       },
       "GET", "/api/v1/saved-stories/details?page=1&per_page=20", ""},
      {"enriched", [&] { return discard(list.enriched(100, std::nullopt)); }, "GET",
       "/api/v1/sessions/enriched?limit=100", ""},
      {"legal", [&] { return discard(legal.document("privacy")); }, "GET", "/api/v1/legal/privacy", ""},
      {"preferences", [&] { return discard(settings.cinematicPreferences()); }, "GET",
       "/api/v1/me/preferences/cinematic", ""},
      {"updatePreferences",
       [&] {
         // The object is sent as given, with its keys in the same order and 1.25 unchanged.
         return discard(settings.updateCinematicPreferences(object(R"({"narration_voice":"bright","speed":1.25})")));
       },
       "PUT", "/api/v1/me/preferences/cinematic", R"({"narration_voice":"bright","speed":1.25})"},
      {"report",
       [&] {
         // The three empty strings are description, steps and expected, and they are sent as empty
         // values, not left out. The slashes in the image data must arrive unescaped, because the
         // body is compared as text.
         return discard(support.submitProductReport(
             "c-9", "bug", "Stuck", "", "", "", "reader", "ios", object(R"({"screen":"player","environment":"x"})"),
             network::ProductReportScreenshot{"image/jpeg", "/9j/", "screenshot.jpg"}));
       },
       "POST", "/api/v1/product-reports",
       R"({"client_submission_id":"c-9","report_type":"bug","summary":"Stuck","description":"","steps":"",)"
       R"("expected":"","product_mode":"reader","platform":"ios","context":{"screen":"player","environment":"x"},)"
       R"("screenshot":{"mime_type":"image/jpeg","data_base64":"/9j/","filename":"screenshot.jpg"}})"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    // Rethrows when the call fails, which ends the whole test, so later rows are then not tried.
    runReal(line.call());
    const DevRequest seen = onlyRequest();
    EXPECT_EQ(seen.method, line.method);
    EXPECT_EQ(seen.target, line.target);
    // A plain string comparison: key order, spacing and number format all count, so a ratio of 1.0
    // must not arrive as 1.
    EXPECT_EQ(seen.body, line.body);
    // Expected on every row, including GET calls with an empty body.
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("Accept-Language"), "en");
  }
}

// An id containing path or query characters must be encoded, or it would address another route.
// None of these ids names a session, so each call has to end in the server's not-found error, and
// getting a session back is a failure.
TEST_F(StoryCalls, AnIdStaysOneSegmentOnTheWire) {
  SessionsApi sessions(client);
  for (const std::string id : {"../enriched", "a/b?c=d#e", "..", "sess harbour"}) {
    try {
      runReal(sessions.get(id));
      ADD_FAILURE() << "found " << id;
    } catch (const network::ApiException& e) {
      // The server decoded exactly the id back from its one segment.
      EXPECT_EQ(e.code(), "SESSION_NOT_FOUND");
      // The message repeats the id as the server decoded it, so equality shows that encoding and
      // decoding cancel out, for example for the slash, question mark and hash in "a/b?c=d#e".
      EXPECT_EQ(e.message(), "No session " + id);
      EXPECT_EQ(e.httpStatus(), 404);
    }
    // The request was recorded even though the call threw. Reading it here also clears the record
    // for the next id.
    const DevRequest seen = onlyRequest();
    EXPECT_EQ(seen.query, "");
    EXPECT_EQ(seen.target.rfind("/api/v1/sessions/", 0), 0u);
    // The prefix "/api/v1/sessions/" is 17 characters long, so the search starts at the first
    // character of the id and any slash found would mean a second segment.
    EXPECT_EQ(seen.target.find('/', 17), std::string::npos) << seen.target;
  }
}

TEST_F(StoryCalls, ALifecycleAgainstTheFixtures) {
  SessionsApi sessions(client);
  const model::SessionDto started = runReal(sessions.startForStory("harbour-lights"));
  EXPECT_EQ(started.status, "active");
  EXPECT_EQ(started.storyId, "harbour-lights");
  const std::string id = started.effectiveId();
  runReal(sessions.pause(id));
  EXPECT_EQ(runReal(sessions.get(id)).status, "paused");
  // Drops the requests made so far, so that onlyRequest below sees just what
  // prepareForPlayerNavigation sends.
  server.clearCaptured();
  // Given the status "paused", the call resumes the session with a single request and returns the
  // same id. The following get confirms that the server made it active again.
  EXPECT_EQ(runReal(sessions.prepareForPlayerNavigation(id, "paused")), id);
  EXPECT_EQ(onlyRequest().target, "/api/v1/sessions/" + id + "/resume");
  EXPECT_EQ(runReal(sessions.get(id)).status, "active");
  const model::IntroDto intro = runReal(sessions.intro(id));
  ASSERT_TRUE(intro.scene.has_value());
  model::requireValidScene(*intro.scene);

  // The first save expects revision 0 and raises it to 1. The second still expects 0 and must be
  // refused with 409, so an outdated writer cannot replace a newer checkpoint.
  const model::PlaybackCheckpointResponseDto saved = runReal(sessions.savePlaybackCheckpoint(
      id, {.assistantMessageId = intro.assistantMessageId, .cueId = "c1", .expectedRevision = 0}));
  EXPECT_EQ(saved.playbackCheckpointRevision, 1);
  try {
    runReal(sessions.savePlaybackCheckpoint(id, {.cueId = "c1", .expectedRevision = 0}));
    ADD_FAILURE() << "a stale checkpoint was taken";
  } catch (const network::ApiException& e) {
    EXPECT_EQ(e.httpStatus(), 409);
  }
  // Reading with true also marks the events as shown, so the first call returns both and the same
  // call repeated returns none.
  const model::OfflineEventsDto first = runReal(sessions.offlineEvents("sess-train", true));
  EXPECT_EQ(first.events.size(), 2u);
  EXPECT_EQ(runReal(sessions.offlineEvents("sess-train", true)).events.size(), 0u);

  network::SessionsListApi list(client);
  const model::SessionsPageDto rows = runReal(list.enriched(100, std::nullopt));
  ASSERT_FALSE(rows.sessions.empty());
  // The session started above leads the list even though sess-train was called after it.
  EXPECT_EQ(rows.sessions.front().sessionId, id);  // the most recently touched first
  ASSERT_TRUE(rows.sessions.front().story.has_value());
  EXPECT_EQ(rows.sessions.front().story->title, "Harbour Lights");
}

TEST_F(StoryCalls, TheCatalogueReadsIntoItsRecords) {
  network::DiscoveryApi discovery(client);
  const model::FeedDto feed = runReal(discovery.feed(20, 0));
  EXPECT_EQ(feed.stories.size(), 5u);
  ASSERT_EQ(feed.featured.size(), 1u);
  EXPECT_EQ(feed.featured[0].storyId, "night-train");
  EXPECT_EQ(feed.total, 5);
  // The at call throws on an empty result, so a search that finds nothing fails the test instead
  // of reading past the end.
  EXPECT_EQ(runReal(discovery.search("glass", 20, 0, std::nullopt)).stories.at(0).title, "The Glass Orchard");
  network::LibraryApi library(client);
  const model::SavedStoriesPageDto saved = runReal(library.saved(common::PageKey::PageNumber{1, 1}));
  // With a page size of 1 only one story comes back, and hasMore tells that others remain.
  EXPECT_EQ(saved.stories.size(), 1u);
  EXPECT_TRUE(saved.hasMore);
  network::LegalApi legal(client);
  EXPECT_EQ(runReal(legal.document("terms")).effectiveVersion, "3");
  // Several calls were recorded in this test, so the last entry is taken instead of using
  // onlyRequest, which expects exactly one.
  const DevRequest seen = server.captured().back();
  EXPECT_EQ(seen.target, "/api/v1/legal/terms");
  EXPECT_FALSE(seen.header("Authorization"));
}

}  // namespace
}  // namespace talvora::integration
