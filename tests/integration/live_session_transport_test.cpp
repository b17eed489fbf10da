// The session engine's transport over the real HTTP client, sessions API and outbox,
// against the devserver: the player's snapshot, a page of messages and a streamed turn.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/build_environment.hpp"
#include "core/database/database.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/session/turn_outbox.hpp"
#include "feature/session/engine/live_session_transport.hpp"
#include "platform/http/curl_engine.hpp"
#include "tests/core/network/fixed_locale.hpp"
#include "tests/integration/loopback.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using feature::session::LiveSessionTransport;
using feature::session::TurnResult;
using feature::session::TurnStreamUpdate;
using platform::async::Task;

// Builds the whole client stack on a scratch database and a local server, then drives it through
// the transport. connect() must run first in each test: it makes the HTTP client, the API on it,
// the outbox on the database and the API, and the transport on top. streamTurn submits one turn
// and collects the updates it reports, which the tests compare with the returned result and with
// the number of turns still pending in the outbox.
Task<void> noWait(std::int64_t) { co_return; }

class LiveTransportLoopback : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  // The members below are declared in order of dependence: the driver needs the folder, the
  // database needs the driver, and the outbox refers to the database, API and pool. Destruction
  // runs in reverse, so nothing outlives what it refers to.
  tools::devserver::DevServer server;
  talvora::testing::TempDir appSupport;
  std::unique_ptr<platform::sql::Driver> driver = core::database::DriverFactory(appSupport.path()).createDriver();
  core::database::database::TalvoraDatabaseImpl db{*driver};
  std::shared_ptr<platform::http::HttpClient> client;
  std::unique_ptr<core::network::SessionsApi> api;
  platform::async::WorkerPool pool{1};
  core::session::NoFlushScheduler noFlush;
  std::unique_ptr<core::session::TurnOutbox> outbox;
  std::unique_ptr<LiveSessionTransport> transport;

  // socketMillis shortens the client's limit on a silent connection, which is minutes.
  void connect(std::optional<std::int64_t> socketMillis = std::nullopt,
               std::vector<std::int64_t> backoff = core::session::TurnOutbox::defaultBackoffMs()) {
    client = core::network::talvoraHttpClient(
        std::make_shared<platform::http::CurlEngine>(), core::common::BuildEnvironment{.apiBaseUrl = server.baseUrl()},
        std::make_shared<core::network::testing::FixedLocale>("en"), [socketMillis](platform::http::HttpClient& c) {
          // Without a value no interceptor is added and the client's own limit stays in force.
          if (!socketMillis) return;
          // Captures by value, because the interceptor stays with the client long after connect()
          // has returned. It sets the limit on the request and then passes it on.
          c.addSendInterceptor([socketMillis](platform::http::HttpRequest r, platform::http::HttpSender next) {
            r.timeouts.socketMillis = socketMillis;
            return next(std::move(r));
          });
        });
    api = std::make_unique<core::network::SessionsApi>(client);
    // noWait takes the place of the real pause between tries, so a test spends no time on the
    // backoff.
    outbox = std::make_unique<core::session::TurnOutbox>(db, *api, std::move(backoff), noWait,
                                                         platform::async::epochMillis, pool, noFlush);
    transport = std::make_unique<LiveSessionTransport>(*api, *outbox, true);
  }
};

TEST_F(LiveTransportLoopback, ReadsTheSnapshotAndTheNewestPage) {
  connect();
  const auto snapshot = runReal(transport->playerSnapshot("sess-harbour"));
  // captured().back() is this request because each call is run to its end before the next begins.
  EXPECT_EQ(server.captured().back().target, "/api/v1/sessions/sess-harbour/player-snapshot?limit=50&tail=true");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->session.status, "active");
  EXPECT_EQ(snapshot->messages.turnHead, "turn-sess-harbour-3");
  ASSERT_EQ(snapshot->messages.messages.size(), 5U);
  EXPECT_EQ(snapshot->messages.messages.back().messageId, "sess-harbour-a3");
  EXPECT_FALSE(snapshot->revision.empty());

  const auto page = runReal(transport->messages("sess-harbour"));
  EXPECT_EQ(server.captured().back().target, "/api/v1/sessions/sess-harbour/messages?limit=50&skip=0&tail=true");
  // Both routes must describe the same state, so the page is compared with the snapshot as a
  // whole.
  EXPECT_EQ(page.messages, snapshot->messages.messages);
  EXPECT_EQ(page.turnHead, snapshot->messages.turnHead);

  EXPECT_EQ(runReal(transport->sessionSnapshot("sess-train")).status, "paused");
}

Task<std::optional<TurnResult>> streamTurn(LiveSessionTransport& transport, std::vector<TurnStreamUpdate>& seen) {
  // The arguments are named locals so that they live in the coroutine's frame while the call is
  // suspended; they stay valid whether or not the callee copies them.
  const std::string session = "sess-harbour";
  const std::optional<std::string> head = "turn-sess-harbour-3";
  // Must come before the submit: the head given here is the one the turn is expected to follow,
  // and it appears in the request body as expected_turn_head.
  co_await transport.synchronizeTurnHead(session, head);
  const std::optional<std::string> content = "I light the lamp.";
  const std::optional<std::string> none;
  const std::optional<core::model::TurnActionDto> noAction;
  const feature::session::TurnStreamListener listener = [&seen](const TurnStreamUpdate& u) { seen.push_back(u); };
  const feature::session::EarlierAnswerCheck nothingEarlier;
  auto call = transport.submitStreaming(session, content, none, noAction, listener, nothingEarlier);
  co_return co_await std::move(call);
}

TEST_F(LiveTransportLoopback, AStreamedTurnReportsItsAttemptFragmentsAndManifest) {
  connect();
  std::vector<TurnStreamUpdate> seen;
  const auto result = runReal(streamTurn(*transport, seen));

  ASSERT_TRUE(result);
  const auto turn = result->getOrNull();
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->turnHead, "turn-sess-harbour-4");
  // The new turn becomes number 4, while the request still names number 3 as the head it builds
  // on.
  EXPECT_NE(server.captured().back().body.find(R"("expected_turn_head":"turn-sess-harbour-3")"), std::string::npos);

  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::holds_alternative<TurnStreamUpdate::AttemptStarted>(seen.front()));
  std::size_t manifests = 0;
  std::vector<std::string> texts;
  for (const auto& u : seen) {
    if (std::holds_alternative<TurnStreamUpdate::VisualManifest>(u)) ++manifests;
    if (const auto* d = std::get_if<TurnStreamUpdate::Delta>(&u)) {
      // Fragments are joined by block, growing the list as needed: "The " and "lamp" for block 0
      // and then "Rain" for block 1 give two texts, "The lamp" and "Rain".
      const auto at = static_cast<std::size_t>(d->fragment.blockIndex);
      if (texts.size() <= at) texts.resize(at + 1);
      texts[at] += d->fragment.text;
    }
  }
  EXPECT_EQ(manifests, 1U);
  ASSERT_TRUE(turn->response && turn->response->scene);
  std::vector<std::string> told;
  for (const auto& block : turn->response->scene->blocks) told.push_back(block.text);
  // What was streamed piece by piece must equal the blocks of the final answer, in number, order
  // and text.
  EXPECT_EQ(texts, told);
  // An answered turn leaves nothing behind in the outbox.
  EXPECT_EQ(outbox->pendingCount("sess-harbour"), 0);
}

// A backend that takes the turn and then says nothing more (before its head, after it, or
// partway through the stream) fails the attempt once the connection has been silent for
// the client's limit: the outbox tries again and then keeps the turn parked, and the call
// returns instead of waiting on the silence.
TEST_F(LiveTransportLoopback, AStreamThatFallsSilentFailsTheAttemptAndTheTurnStaysParked) {
  using tools::devserver::DevEnding;
  using tools::devserver::DevReply;
  DevReply beforeHead;
  beforeHead.stallBeforeHead = true;
  DevReply afterHead = DevReply::text(200, "text/event-stream", "");
  // A line starting with a colon is a comment in an event stream, so the head and some bytes
  // arrive but no event does.
  afterHead.chunks = {{0, ": open\n\n"}};
  afterHead.ending = DevEnding::Stall;
  // The copy keeps the head and the stalling end; only the chunks are replaced.
  DevReply midStream = afterHead;
  midStream.chunks = {
      {0, "event: delta\ndata: {\"block_index\":0,\"text\":\"The lamp \"}\n\n"},
  };
  const struct {
    const char* name;
    DevReply reply;
  } cases[] = {{"before its head", beforeHead}, {"after its head", afterHead}, {"mid-stream", midStream}};
  // Silence of 300 ms fails an attempt. The single backoff entry allows one further try, which
  // makes two attempts for each turn.
  connect(300, {0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One scripted reply for each of the two attempts, so that both meet the same silence.
    server.routes().script("POST", "/api/v1/sessions/sess-harbour/messages", {c.reply, c.reply});
    // Parked turns stay in the outbox from case to case, so the check is for one more than before
    // and not for a fixed number.
    const std::int64_t parkedBefore = outbox->pendingCount("sess-harbour");
    std::vector<TurnStreamUpdate> seen;
    const auto result = runReal(streamTurn(*transport, seen));
    ASSERT_TRUE(result);
    // The failure comes back as a value in the result; it is not thrown through runReal.
    ASSERT_TRUE(result->errorOrNull());
    EXPECT_TRUE(result->errorOrNull()->network() || result->errorOrNull()->api());
    std::size_t attempts = 0;
    // An AttemptStarted update marks the beginning of each try, so counting them gives the number
    // of tries.
    for (const auto& u : seen) attempts += std::holds_alternative<TurnStreamUpdate::AttemptStarted>(u) ? 1 : 0;
    EXPECT_EQ(attempts, 2U);
    EXPECT_EQ(outbox->pendingCount("sess-harbour"), parkedBefore + 1);
  }
}

}  // namespace
}  // namespace talvora::integration
