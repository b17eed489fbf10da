/*
 * Runs SessionsApi against a fake transport on a virtual clock and checks both directions: the
 * request that each call builds and what it makes of the answer. The table from everyCall() feeds
 * three tests, which check the request line and body, a wrong kind of data, and the time limits;
 * the remaining tests pick single calls for id encoding, defaults, wrappers and envelopes. An
 * answer has to be set on the harness before the loop runs the call, and it stays in force until
 * another is set, so one answer can serve several calls.
 */
#include "core/network/sessions_api.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"
#include "tests/core/network/api_harness.hpp"

namespace talvora::core::network {
namespace {

namespace http = platform::http;
using platform::async::Task;
using platform::json::JsonObject;
using testing::apiFailure;
using testing::ApiHarness;

// Holds every character a segment cannot: it must stay one segment and start no query.
const std::string kId = "s 1/2?x#%\xC3\xA9";
// kId as it must appear in a path: the space becomes %20, the slash %2F, the question mark %3F,
// the hash %23, the percent sign %25, and the two bytes of the last character %C3%A9.
const std::string kSession = "https://api.test/api/v1/sessions/s%201%2F2%3Fx%23%25%C3%A9";

// Drops the result so that calls with different result types fit the one signature of
// CallCase::call. The task is taken by value and so lives in this coroutine's frame until it ends;
// a failure still comes out of the co_await, which the failure tests rely on.
template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

// Parses a literal into the object type that create() and markOfflineEventsShown() take as their
// body.
JsonObject object(std::string_view json) { return JsonObject(platform::json::parseJson(json)); }

// Answer for savePlaybackCheckpoint, whose result has two required keys. The usual {} would make
// that call fail with RESPONSE_DECODE before its request could be checked.
constexpr const char* kCheckpointAnswer = R"({"playback_checkpoint":{"cue_id":"c"},"playback_checkpoint_revision":4})";

// One row of the table. The rows are filled by position, so a new field belongs at the end with a
// default, or every row shifts.
struct CallCase {
  std::string name;
  // Takes the api as an argument, since each test builds its own harness and SessionsApi after the
  // table exists.
  std::function<Task<void>(const SessionsApi&)> call;
  http::HttpMethod method;
  std::string url;
  // Exact text expected on the wire; empty for calls that send no body, which includes POSTs such
  // as pause.
  std::string body;
  // True for calls with their own limit of 15000 ms; the others run under the limits of the whole
  // client.
  bool deadline = false;
  // The data member of a successful answer, in a form this call can decode.
  std::string data = "{}";
};

// Lists the calls with their expected requests. When a method is added to SessionsApi, a row here
// brings it under all three table tests at once.
std::vector<CallCase> everyCall() {
  using M = http::HttpMethod;
  // The rows also pin finer rules. The create body keeps its members in the given order z, a, m
  // and its nested null. messages() writes all its parameters and passes a limit of -1 on
  // unchecked, while offlineEvents() leaves the query out when the flag is false.
  // savePlaybackCheckpoint is the one row with a deadline that is not a GET.
  return {
      {"create", [](auto& a) { return discard(a.create(object(R"({"z":1,"a":{"n":null},"m":"x"})"))); }, M::Post,
       "https://api.test/api/v1/sessions", R"({"z":1,"a":{"n":null},"m":"x"})"},
      {"start", [](auto& a) { return discard(a.start(object("{}"))); }, M::Post,
       "https://api.test/api/v1/sessions/start", "{}"},
      {"startForStory", [](auto& a) { return discard(a.startForStory("st/1 \"q\"")); }, M::Post,
       "https://api.test/api/v1/stories/st%2F1%20%22q%22/sessions", R"({"story_id":"st/1 \"q\""})"},
      {"get", [](auto& a) { return discard(a.get(kId)); }, M::Get, kSession, "", true},
      {"journal", [](auto& a) { return discard(a.journal(kId)); }, M::Get, kSession + "/journal", ""},
      {"markOfflineEventsShown",
       [](auto& a) { return discard(a.markOfflineEventsShown(kId, object(R"({"ids":["e1"],"all":false})"))); }, M::Post,
       kSession + "/offline-events/mark-shown", R"({"ids":["e1"],"all":false})"},
      {"party", [](auto& a) { return discard(a.party(kId)); }, M::Get, kSession + "/party", ""},
      {"rules", [](auto& a) { return discard(a.rules(kId)); }, M::Get, kSession + "/rules", ""},
      {"state", [](auto& a) { return discard(a.state(kId)); }, M::Get, kSession + "/state", ""},
      {"pause", [](auto& a) { return discard(a.pause(kId)); }, M::Post, kSession + "/pause", ""},
      {"resume", [](auto& a) { return discard(a.resume(kId)); }, M::Post, kSession + "/resume", ""},
      {"end", [](auto& a) { return discard(a.end(kId)); }, M::Post, kSession + "/end", ""},
      {"messages", [](auto& a) { return discard(a.messages(kId, 50, 0, true)); }, M::Get,
       kSession + "/messages?limit=50&skip=0&tail=true", "", true},
      {"messages unchecked", [](auto& a) { return discard(a.messages(kId, -1, 0, false)); }, M::Get,
       kSession + "/messages?limit=-1&skip=0&tail=false", "", true},
      {"playerSnapshot", [](auto& a) { return discard(a.playerSnapshot(kId, 50)); }, M::Get,
       kSession + "/player-snapshot?limit=50&tail=true", "", true},
      {"savePlaybackCheckpoint",
       [](auto& a) { return discard(a.savePlaybackCheckpoint(kId, model::PlaybackCheckpointWriteDto{})); }, M::Put,
       kSession + "/playback-checkpoint",
       R"({"assistant_message_id":"","cue_id":"","cue_index":0,"cue_elapsed_ms":0,"paused":false,"completed":false,"expected_revision":0})",
       true, kCheckpointAnswer},
      {"intro", [](auto& a) { return discard(a.intro(kId)); }, M::Post, kSession + "/intro", ""},
      {"sendTurn",
       [](auto& a) {
         // An expectedTurnHead that is set but empty is still written, as "expected_turn_head":"".
         // Left unset it is omitted, as the body in turn_posting_test.cpp shows.
         return discard(a.sendTurn(kId, model::TurnRequestDto{.requestId = "r1", .expectedTurnHead = ""}));
       },
       M::Post, kSession + "/messages", R"({"request_id":"r1","expected_turn_head":""})"},
      {"progress", [](auto& a) { return discard(a.progress(kId)); }, M::Get, kSession + "/progress", "", true},
      {"sidebarState", [](auto& a) { return discard(a.sidebarState(kId)); }, M::Get, kSession + "/sidebar-state", "",
       true},
      {"recap", [](auto& a) { return discard(a.recap(kId)); }, M::Get, kSession + "/recap", "", true},
      {"hint", [](auto& a) { return discard(a.hint(kId)); }, M::Post, kSession + "/hint", ""},
      {"startUpdatedVersionRun", [](auto& a) { return discard(a.startUpdatedVersionRun(kId)); }, M::Post,
       kSession + "/updated-version-run", ""},
      {"shareRecap", [](auto& a) { return discard(a.shareRecap(kId)); }, M::Post, kSession + "/recap/share", ""},
      {"publicRecap", [](auto& a) { return discard(a.publicRecap("t/..?k")); }, M::Get,
       "https://api.test/api/v1/public/recaps/t%2F..%3Fk", ""},
      {"rulesPanel", [](auto& a) { return discard(a.rulesPanel(kId)); }, M::Get, kSession + "/rules-panel", "", true},
      {"worldClock", [](auto& a) { return discard(a.worldClock(kId)); }, M::Get, kSession + "/world-clock", "", true},
      {"travel", [](auto& a) { return discard(a.travel(kId)); }, M::Get, kSession + "/travel", "", true},
      {"offlineEvents", [](auto& a) { return discard(a.offlineEvents(kId, false)); }, M::Get,
       kSession + "/offline-events", "", true},
      {"offlineEvents marked", [](auto& a) { return discard(a.offlineEvents(kId, true)); }, M::Get,
       kSession + "/offline-events?mark_shown=true", "", true},
  };
}

TEST(SessionsApi, SendsEachCallAsItsRequestLineAndBody) {
  // The deadline lowers the second and third limits from 585000 to 15000; the first is 15000
  // either way.
  const http::HttpTimeouts deadline{15000, 15000, 15000};
  const http::HttpTimeouts clientWide{15000, 585000, 585000};
  for (const auto& c : everyCall()) {
    SCOPED_TRACE(c.name);
    // A new harness for each row, so that the count of one below belongs to this call alone.
    ApiHarness h;
    h.answerData(c.data);
    SessionsApi api(h.client);
    h.loop.run(c.call(api));
    // Has to stop the test when it fails, because last() needs a request to return.
    ASSERT_EQ(h.count(), 1u);
    const http::EngineRequest r = h.last();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.timeouts, c.deadline ? deadline : clientWide);
    EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(r.headers.get("Accept-Language"), "en");
    // The streamed turn posts to the same URL as sendTurn and differs by its Accept header, so the
    // plain calls must not send one.
    EXPECT_FALSE(r.headers.contains("Accept"));
  }
}

// An id is data, whatever it looks like, and must neither leave its segment nor change on the way.
TEST(SessionsApi, IdsFillExactlyOneSegment) {
  // A segment of dots alone would be read as a step in the path, so ".." becomes %2E%2E, while the
  // dot in "a.b" stays. Spaces are kept and encoded, not trimmed. "%2F" becomes %252F: an id that
  // already looks encoded is encoded again, so that the server decodes it back to the same three
  // characters.
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"..", "%2E%2E"}, {".", "%2E"}, {" s1 ", "%20s1%20"}, {"a.b", "a.b"}, {"%2F", "%252F"}, {"x#y", "x%23y"}};
  for (const auto& [id, segment] : ids) {
    ApiHarness h;
    h.answerData("{}");
    SessionsApi api(h.client);
    h.loop.run(api.pause(id));
    EXPECT_EQ(h.last().url, "https://api.test/api/v1/sessions/" + segment + "/pause") << id;
  }
}

// prepareForPlayerNavigation returns the id it was given, and sends a resume first only if the
// status is exactly "paused".
TEST(SessionsApi, ResumesOnlyAPausedSessionBeforeNavigation) {
  // Near misses count as not paused: the comparison neither ignores case nor trims the trailing
  // space.
  for (const char* status : {"active", "ended", "", "Paused", "paused "}) {
    ApiHarness h;
    SessionsApi api(h.client);
    EXPECT_EQ(h.loop.run(api.prepareForPlayerNavigation("s1", status)), "s1");
    EXPECT_EQ(h.count(), 0u) << status;
  }
  ApiHarness h;
  h.answerData("{}");
  SessionsApi api(h.client);
  EXPECT_EQ(h.loop.run(api.prepareForPlayerNavigation("s1", "paused")), "s1");
  ASSERT_EQ(h.count(), 1u);
  EXPECT_EQ(h.last().method, http::HttpMethod::Post);
  EXPECT_EQ(h.last().url, "https://api.test/api/v1/sessions/s1/resume");

  // A refused resume reaches the caller as an ApiException, so the id is not returned for a
  // session that is still paused.
  h.answer(R"({"success":false,"error":{"code":"SESSION_LOCKED","message":"no"}})", 409);
  EXPECT_EQ(apiFailure(h, api.prepareForPlayerNavigation("s1", "paused")),
            std::make_pair(std::string("SESSION_LOCKED"), 409));
}

// A successful envelope may leave data out or hold null there; both read as an empty object, and
// each result type then fills in its own defaults.
TEST(SessionsApi, MissingDataGivesEachResultItsDefaults) {
  for (const char* body : {R"({"success":true})", R"({"success":true,"data":null})"}) {
    ApiHarness h;
    h.answer(body);
    SessionsApi api(h.client);
    EXPECT_EQ(h.loop.run(api.pause("s")), JsonObject());
    EXPECT_EQ(h.loop.run(api.hint("s")), JsonObject());
    EXPECT_EQ(h.loop.run(api.get("s")), model::SessionDto{});
    EXPECT_EQ(h.loop.run(api.startForStory("st")), model::SessionDto{});
    EXPECT_EQ(h.loop.run(api.startUpdatedVersionRun("s")), model::SessionDto{});
    EXPECT_FALSE(h.loop.run(api.intro("s")).ready);
    EXPECT_EQ(h.loop.run(api.messages("s", 50, 0, true)), model::MessagesPageDto{});
    EXPECT_EQ(h.loop.run(api.travel("s")), model::TravelDto{});
    EXPECT_EQ(h.loop.run(api.offlineEvents("s", true)), model::OfflineEventsDto{});
    // Only the plain post is this lenient: a streamed scene without data is a failure, as
    // turn_stream_test.cpp checks.
    EXPECT_EQ(h.loop.run(api.sendTurn("s", {.requestId = "r"})), model::TurnResultDto{});
    // Both keys of the checkpoint answer are required.
    EXPECT_EQ(apiFailure(h, api.savePlaybackCheckpoint("s", {})).first, "RESPONSE_DECODE");
  }
}

TEST(SessionsApi, DecodesTheSessionInsideItsWrapper) {
  ApiHarness h;
  SessionsApi api(h.client);
  // Members that the DTO does not know are skipped, both beside the session and inside it.
  h.answerData(R"({"session":{"session_id":"s1","status":"paused","unknown":[1]},"other":true})");
  EXPECT_EQ(h.loop.run(api.get("s1")), (model::SessionDto{.sessionId = "s1", .status = "paused"}));
  // Still answered by the body above, which shows that this call unwraps the session in the same
  // way as get().
  EXPECT_EQ(h.loop.run(api.startUpdatedVersionRun("s1")).status, "paused");
  h.answerData(R"({"other":true})");
  EXPECT_EQ(h.loop.run(api.get("s1")), model::SessionDto{});
  // A session of the wrong kind is a decode failure, unlike a missing one. The error carries the
  // real HTTP status, here 201, although that status means success.
  h.answer(R"({"success":true,"data":{"session":"s1"}})", 201);
  EXPECT_EQ(apiFailure(h, api.get("s1")), std::make_pair(std::string("RESPONSE_DECODE"), 201));
}

// Counterpart to the defaults for null: data that is present but not an object is refused, even by
// calls that return the raw object.
TEST(SessionsApi, AnArrayForDataFailsEveryObjectCall) {
  ApiHarness h;
  h.answer(R"({"success":true,"data":[]})", 200);
  SessionsApi api(h.client);
  for (const auto& c : everyCall()) {
    EXPECT_EQ(apiFailure(h, c.call(api)), std::make_pair(std::string("RESPONSE_DECODE"), 200)) << c.name;
  }
}

// The success member alone separates result from failure. The status is only reported along with
// the error.
TEST(SessionsApi, TheEnvelopeDecidesNotTheStatus) {
  ApiHarness h;
  SessionsApi api(h.client);
  // With no error object to take a code from, the code is UNKNOWN.
  h.answer(R"({"success":false})", 200);
  EXPECT_EQ(apiFailure(h, api.end("s")), std::make_pair(std::string("UNKNOWN"), 200));
  h.answer(R"({"success":true,"data":{"k":1}})", 500);
  EXPECT_EQ(platform::json::writeJson(h.loop.run(api.end("s"))), R"({"k":1})");
  // A body that is not an envelope at all gives NETWORK, with the status kept for the caller.
  h.answer("<html>Bad gateway</html>", 502, "text/html");
  EXPECT_EQ(apiFailure(h, api.end("s")), std::make_pair(std::string("NETWORK"), 502));
  EXPECT_EQ(h.count(), 3u);  // a POST is never sent again
}

TEST(SessionsApi, OnlyTheDeadlineCarryingCallsGiveUpAtFifteenSeconds) {
  for (const auto& c : everyCall()) {
    SCOPED_TRACE(c.name);
    ApiHarness h;
    // The answer comes after 20000 ms: too late for the deadline of 15000, yet well within the
    // client-wide 585000.
    h.answer(R"({"success":true,"data":)" + c.data + "}", 200, "application/json", 20000);
    SessionsApi api(h.client);
    if (!c.deadline) {
      h.loop.run(c.call(api));
      // The call waited for the whole delay, so no shorter limit was at work.
      EXPECT_EQ(h.loop.now(), 20000);
      continue;
    }
    // A time-out surfaces as the transport's own exception and is not turned into an ApiException.
    EXPECT_THROW(h.loop.run(c.call(api)), http::HttpTimeoutError);
    const auto requests = h.fake->requests();
    // A GET is tried again after a time-out; each attempt is cut at 15000 ms.
    ASSERT_EQ(requests.size(), c.method == http::HttpMethod::Get ? 3u : 1u);
    // The gap between two starts is the 15000 ms of the attempt plus the wait before the retry. A
    // gap of 20000 or more could mean that the attempt had run until the late answer.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_GE(requests[i].atMillis - requests[i - 1].atMillis, 15000);
      EXPECT_LT(requests[i].atMillis - requests[i - 1].atMillis, 20000);
    }
    // The last attempt is cut at the limit too, and no further wait follows it.
    EXPECT_EQ(h.loop.now() - requests.back().atMillis, 15000);
  }
}

}  // namespace
}  // namespace talvora::core::network
