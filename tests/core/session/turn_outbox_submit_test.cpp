/*
 * Follows a turn from its submission to one of its ends: confirmed and deleted, refused for good
 * as FAILED, or left as RETRYING once the attempts run out. A fake engine answers from a queue or
 * a responder and records each request with its virtual send time, while the tests read the stored
 * row to see what the outbox wrote at each step. The session's head links the turns, so a
 * follow-up submission often serves to show which head an answer left behind. Further tests cut a
 * send short by cancellation, a logout wipe or a database failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/network/api_exception.hpp"
#include "platform/async/job.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/sql/sql_error.hpp"
#include "tests/core/session/outbox_fixture.hpp"

namespace talvora::core::session {
namespace {

namespace http = platform::http;
using common::AppError;
using testing::confirmed;
using testing::FakeAnswer;
using testing::OutboxHarness;
using testing::refused;
using testing::sseFrame;

std::int64_t sentAt(const OutboxHarness& h, std::size_t index) { return h.requests().at(index).atMillis; }

TEST(TurnOutboxSubmit, StoresTheTurnBeforePostingItAndDeletesItOnceConfirmed) {
  OutboxHarness h;
  std::optional<database::Turn_outbox> rowWhilePosted;
  // The responder runs while the request is under way, so it sees the row as it was stored before
  // posting. After the confirmation the row is gone and could not be checked.
  h.engine->setResponder([&](const http::EngineRequest& request) {
    const auto turn = network::TalvoraJson::decode<model::TurnRequestDto>(request.body);
    rowWhilePosted = h.row(turn.requestId);
    return confirmed("head-1");
  });

  // The slash in the session id has to be escaped in the URL, or it would split the path, while
  // the row keeps the id as given.
  const TurnResult result = h.run(
      h.outbox.submit("s/1", "Look around.", "choice-2", model::TurnActionDto{.verb = "move", .toLocationId = "hall"}));

  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(result.getOrNull()->turnHead, "head-1");
  ASSERT_EQ(h.requests().size(), 1u);
  const http::EngineRequest posted = h.requests()[0].request;
  EXPECT_EQ(posted.method, http::HttpMethod::Post);
  EXPECT_EQ(posted.url, "https://backend.test/api/v1/sessions/s%2F1/messages");
  const model::TurnRequestDto turn = h.postedTurn(0);
  // The pattern is that of a random UUID: the third group starts with the version digit 4, the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(turn.requestId,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // Comparing the whole text also pins the field order and shows that an unknown head adds no
  // field.
  EXPECT_EQ(posted.body, R"({"content":"Look around.","choice_id":"choice-2","request_id":")" + turn.requestId +
                             R"(","action":{"verb":"move","to_location_id":"hall"}})");

  ASSERT_TRUE(rowWhilePosted);
  EXPECT_EQ(rowWhilePosted->session_id, "s/1");
  EXPECT_EQ(rowWhilePosted->payload_json, posted.body);
  EXPECT_EQ(rowWhilePosted->state, "PENDING");
  EXPECT_EQ(rowWhilePosted->attempts, 0);
  EXPECT_EQ(rowWhilePosted->created_at, testing::kStartEpochMillis);
  EXPECT_FALSE(h.row(turn.requestId));
  EXPECT_EQ(h.flush.calls, 0);
}

TEST(TurnOutboxSubmit, EachTurnCarriesTheSessionsLastConfirmedHead) {
  OutboxHarness h;
  h.engine->enqueue(confirmed("head-1"));
  h.engine->enqueue(confirmed(" \\t"));  // a JSON escape: blank once decoded
  h.engine->enqueue(confirmed("head-3"));
  h.engine->enqueue(confirmed("head-4"));
  h.engine->enqueue(confirmed("head-5"));

  h.submit("s1");  // never told about: no expected head at all
  h.submit("s1");  // after head-1
  h.submit("s1");  // the blank head made the second turn's own id the head
  h.loop.run(h.outbox.synchronizeTurnHead("s2", std::nullopt));
  h.submit("s2");  // synchronized without a head: present and empty
  h.submit("s3");

  EXPECT_EQ(h.postedTurn(0).expectedTurnHead, std::nullopt);
  // The decoded turn alone would not tell a missing field from a null one, so the raw body is
  // checked too.
  EXPECT_THAT(h.requests()[0].request.body, ::testing::Not(::testing::HasSubstr("expected_turn_head")));
  EXPECT_EQ(h.postedTurn(1).expectedTurnHead, "head-1");
  EXPECT_EQ(h.postedTurn(2).expectedTurnHead, h.postedTurn(1).requestId);
  // An empty head and no head are different: the first states that the session has none yet, the
  // second that the outbox does not know.
  EXPECT_EQ(h.postedTurn(3).expectedTurnHead, "");
  EXPECT_THAT(h.requests()[3].request.body, ::testing::HasSubstr(R"("expected_turn_head":"")"));
  EXPECT_EQ(h.postedTurn(4).expectedTurnHead, std::nullopt);  // heads are per session

  std::set<std::string> ids;
  for (std::size_t i = 0; i < 5; ++i) ids.insert(h.postedTurn(i).requestId);
  EXPECT_EQ(ids.size(), 5u);
}

struct StatusCase {
  std::int32_t status;
  // The retry flag of the error answer; without a value, the answer does not carry one.
  std::optional<bool> retry;
  bool retried;
};

TEST(TurnOutboxSubmit, RetriesOnlyTheRetryableStatuses) {
  // 429 and 500 to 599 are retried whatever the flag says, so a 503 with false still is. A 409 is
  // retried only when the flag is true. Other statuses fail at once, even a 400 with true, and 499
  // and 600 mark the edges of the range.
  const std::vector<StatusCase> cases{
      {429, std::nullopt, true},  {409, true, true},  {409, false, false},        {409, std::nullopt, false},
      {500, std::nullopt, true},  {503, false, true}, {599, std::nullopt, true},  {499, std::nullopt, false},
      {600, std::nullopt, false}, {400, true, false}, {401, std::nullopt, false}, {200, std::nullopt, false},
  };
  for (const StatusCase& c : cases) {
    // Prints 1, 0 or -1, the last for a flag that is not there.
    SCOPED_TRACE(::testing::Message() << "status " << c.status << " retry " << (c.retry ? *c.retry : -1));
    OutboxHarness h;
    // A responder instead of a queued answer, because a retryable status is asked for five times
    // and the others once.
    h.engine->setResponder([&](const http::EngineRequest&) { return refused(c.status, "CODE_X", c.retry); });

    const TurnResult result = h.submit("s1");

    const auto error = result.errorOrNull();
    ASSERT_TRUE(error && error->api());
    EXPECT_EQ(*error->api(), (AppError::Api{"CODE_X", "refused", c.status, c.retry}));
    const std::string id = h.postedTurn(0).requestId;
    const auto row = h.row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->last_error_code, "CODE_X");
    if (c.retried) {
      EXPECT_EQ(h.requests().size(), 5u);
      // Running out of attempts does not make the row FAILED. It stays as RETRYING, where a replay
      // can pick it up, and a flush is requested for it.
      EXPECT_EQ(row->state, "RETRYING");
      EXPECT_EQ(row->attempts, 5);
      EXPECT_EQ(h.flush.calls, 1);
    } else {
      EXPECT_EQ(h.requests().size(), 1u);
      EXPECT_EQ(row->state, "FAILED");
      // A final refusal is recorded by state and error code only; the attempt count is not raised.
      EXPECT_EQ(row->attempts, 0);
      EXPECT_EQ(h.flush.calls, 0);
    }
  }
}

TEST(TurnOutboxSubmit, GivesUpAfterFiveRequestsWithTheBackoffWaitsBetweenThem) {
  OutboxHarness h;
  int failures = 0;
  h.engine->setResponder([&](const http::EngineRequest&) {
    ++failures;
    FakeAnswer answer = refused(503, "BUSY", std::nullopt, "busy " + std::to_string(failures));
    // A delay before each answer separates the time of failure from the time of sending.
    answer.headDelayMillis = 250;  // the waits count from each failure, not from each send
    return answer;
  });

  const TurnResult result = h.submit("s1");

  ASSERT_EQ(h.requests().size(), 5u);
  EXPECT_EQ(h.waits, (std::vector<std::int64_t>{1000, 4000, 15000, 60000}));
  // Each send is the one before plus 250 ms for the answer plus the wait: 0 + 250 + 1000 = 1250,
  // then 1250 + 250 + 4000 = 5500, and so on up to 20750 + 250 + 60000 = 81000.
  const std::vector<std::int64_t> expectedSends{0, 1250, 5500, 20750, 81000};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sentAt(h, i), expectedSends[i]) << "request " << i + 1;
    EXPECT_EQ(h.postedTurn(i), h.postedTurn(0));  // the very same request every time
  }
  // The caller gets the error of the fifth answer, not of the first.
  EXPECT_EQ(result.errorOrNull()->api()->message, "busy 5");
  const auto row = h.row(h.postedTurn(0).requestId);
  EXPECT_EQ(row->state, "RETRYING");
  EXPECT_EQ(row->attempts, 5);
  EXPECT_EQ(h.flush.calls, 1);
}

TEST(TurnOutboxSubmit, ATransportFailureEveryTimeEndsAsANetworkErrorHoldingTheLastOne) {
  OutboxHarness h;
  int failures = 0;
  h.engine->setResponder([&](const http::EngineRequest&) {
    return FakeAnswer::fail(http::ConnectFailedError("refused " + std::to_string(++failures)));
  });

  const TurnResult result = h.submit("s1");

  EXPECT_EQ(h.requests().size(), 5u);
  const auto error = result.errorOrNull();
  ASSERT_TRUE(error && error->network());
  try {
    // The cause is held as an exception pointer, so it has to be thrown again to be read. Another
    // type would pass the handler by and fail the test.
    std::rethrow_exception(error->network()->cause);
  } catch (const http::ConnectFailedError& e) {
    EXPECT_EQ(std::string(e.what()), "CONNECT_FAILED: refused 5");
  }
  const auto row = h.row(h.postedTurn(0).requestId);
  EXPECT_EQ(row->state, "RETRYING");
  EXPECT_EQ(row->attempts, 5);
  EXPECT_EQ(row->last_error_code, "CONNECT_FAILED");
  EXPECT_EQ(h.flush.calls, 1);
}

TEST(TurnOutboxSubmit, AStreamedTurnRetriesABrokenStreamAndCallsOnAttemptBeforeEachRequest) {
  OutboxHarness h;
  const std::string delta = sseFrame("delta", R"({"block_index":0,"block_id":"b1","text":"Rain"})");
  const std::string hash(64, 'a');
  const std::string manifest = sseFrame("visual_manifest", R"({"manifest_hash":")" + hash + R"("})");
  // The verdict names the same manifest hash as the visual_manifest frame that comes before it in
  // the stream.
  const std::string verdict = R"({"turn_head":"head-9","response":{"scene":)" + testing::kSceneJson +
                              R"(,"cinematic":{"visual":{"procedural_manifest":{"manifest_hash":")" + hash +
                              R"("}}}}})";
  FakeAnswer broken = FakeAnswer::withBody(200, "text/event-stream", delta);  // ends before its verdict
  h.engine->enqueue(broken);
  h.engine->enqueue(refused(429, "SLOW_DOWN"));
  // The full stream: manifest, text, the scene with the verdict, and the closing frame that the
  // broken stream lacked.
  h.engine->enqueue(FakeAnswer::withBody(200, "text/event-stream",
                                         manifest + delta +
                                             sseFrame("scene", R"({"success":true,"data":)" + verdict + "}") +
                                             sseFrame("done", R"({"status":200})")));

  std::vector<std::string> events;
  TurnOutbox::AttemptCallback onAttempt = [&](const std::string& id) { events.push_back("attempt " + id); };
  network::TurnDeltaCallback onDelta = [&](const network::TurnStreamDelta& d) { events.push_back("delta " + d.text); };
  network::VisualManifestCallback onManifest = [&](const platform::json::JsonObject& m) {
    events.push_back("manifest " + platform::json::writeJson(m));
  };
  const TurnResult result =
      h.run(h.outbox.submitStreaming("s1", "Wait.", std::nullopt, std::nullopt, onAttempt, onDelta, onManifest));

  ASSERT_TRUE(result.isSuccess()) << (result.errorOrNull()->api() ? result.errorOrNull()->api()->message : "");
  const std::string attempt = "attempt " + h.postedTurn(0).requestId;  // the same row every time
  // The text of the broken stream is delivered again by the third request, so "Rain" appears
  // twice. The attempt call in front of each request is what tells a listener that the text starts
  // over. The refused second request produces nothing but its attempt call.
  EXPECT_EQ(events, (std::vector<std::string>{attempt, "delta Rain", attempt, attempt,
                                              "manifest {\"manifest_hash\":\"" + hash + "\"}", "delta Rain"}));
  ASSERT_EQ(h.requests().size(), 3u);
  EXPECT_EQ(h.requests()[0].request.headers.get("Accept"), "text/event-stream");
  // A broken stream and a 429 use up the same list of waits: 1000 ms after the first, 4000 ms
  // after the second.
  EXPECT_EQ(h.waits, (std::vector<std::int64_t>{1000, 4000}));
  EXPECT_FALSE(h.row(h.postedTurn(0).requestId));
  EXPECT_EQ(h.flush.calls, 0);

  // A plain turn afterwards shows that the head inside the streamed verdict was stored as well.
  h.engine->enqueue(confirmed());
  h.submit("s1");
  EXPECT_EQ(h.postedTurn(3).expectedTurnHead, "head-9");
}

// An answer that names as head the very head the turn was sent against, or that the caller
// knows for an earlier turn's, played nothing of this turn: its row stays, and the turn is
// retried as after a transport failure.
TEST(TurnOutboxSubmit, AnEarlierTurnsAnswerIsNoConfirmationAndIsRetried) {
  struct Case {
    std::string name;
    std::vector<std::string> heads;  // of the answers, in order
    std::size_t requests;
    bool confirmedAtLast;
  };
  // The session is synchronized to head-1, so an answer with head-1 repeats the request's own
  // expected head, and head-0 is the one the caller's check knows. The second case mixes both, and
  // each of its five answers uses up an attempt.
  const std::vector<Case> cases = {
      {"the request's own expected head, then a new one", {"head-1", "head-2"}, 2, true},
      {"an earlier answer every time", {"head-0", "head-0", "head-1", "head-0", "head-1"}, 5, false},
      {"a new head at once", {"head-2"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutboxHarness h;
    h.loop.run(h.outbox.synchronizeTurnHead("s1", "head-1"));
    for (const std::string& head : c.heads) h.engine->enqueue(confirmed(head));
    // Only head-0 is reported here. That head-1 is refused as well comes from the outbox's own
    // comparison with the expected head.
    const TurnOutbox::EarlierAnswerCheck earlier = [](const model::TurnResultDto& r) { return r.turnHead == "head-0"; };
    const TurnResult result = h.run(h.outbox.submitStreaming(
        "s1", "Wait.", std::nullopt, std::nullopt, [](const std::string&) {}, [](const network::TurnStreamDelta&) {},
        [](const platform::json::JsonObject&) {}, earlier));

    EXPECT_EQ(h.requests().size(), c.requests);
    const auto row = h.row(h.postedTurn(0).requestId);
    if (c.confirmedAtLast) {
      ASSERT_TRUE(result.isSuccess());
      EXPECT_EQ(result.getOrNull()->turnHead, c.heads.back());
      EXPECT_FALSE(row);
    } else {
      // The requests themselves were answered with success, yet the caller gets a network error,
      // as after five lost answers.
      ASSERT_TRUE(result.errorOrNull() && result.errorOrNull()->network());
      ASSERT_TRUE(row);
      EXPECT_EQ(row->state, "RETRYING");
      EXPECT_EQ(row->attempts, 5);
      EXPECT_EQ(row->last_error_code, "EarlierAnswerException");
      // The head stays where it was: the next turn is sent against it.
      h.engine->enqueue(confirmed("head-9"));
      h.submit("s1");
      // Five requests went out for the first turn, so the follow-up has index 5.
      EXPECT_EQ(h.postedTurn(5).expectedTurnHead, "head-1");
    }
  }
}

TEST(TurnOutboxSubmit, AnAnswerThatBreaksTheSceneContractFailsTheTurnForGood) {
  // Builds a scene with blocks b0 to b18, one more than the 18 allowed and otherwise complete, so
  // that the block count is what fails.
  std::string nineteenBlocks = R"({"schema_version":1,"blocks":[)";
  for (int i = 0; i < 19; ++i) {
    nineteenBlocks +=
        std::string(i ? "," : "") + R"({"block_id":"b)" + std::to_string(i) + R"(","type":"narration","text":"t"})";
  }
  nineteenBlocks += R"(],"interaction":{"can_continue":true,"decision_required":false,"stop_reason":null}})";
  struct Case {
    std::string data;
    std::string message;
  };
  // The scene is missing in two ways, once with no response at all and once with a response that
  // has other content, and both give the same message.
  const std::vector<Case> cases{
      {R"({"turn_head":"h2"})", "Turn response is missing its required scene"},
      {R"({"turn_head":"h2","response":{"content":"no scene"}})", "Turn response is missing its required scene"},
      {testing::turnData("h2", nineteenBlocks), "Scene must contain between 1 and 18 blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    OutboxHarness h;
    h.loop.run(h.outbox.synchronizeTurnHead("s1", "h1"));
    h.engine->enqueue(FakeAnswer::json(200, R"({"success":true,"data":)" + c.data + "}"));

    const TurnResult result = h.submit("s1");

    // Unlike a broken stream, a complete answer with a bad scene is not asked for again.
    EXPECT_EQ(h.requests().size(), 1u);
    // The error keeps the status 200 of the answer, so the code and not the status tells this
    // failure apart.
    EXPECT_EQ(*result.errorOrNull()->api(), (AppError::Api{"SCENE_CONTRACT_FAILED", c.message, 200, std::nullopt}));
    const auto row = h.row(h.postedTurn(0).requestId);
    EXPECT_EQ(row->state, "FAILED");
    EXPECT_EQ(row->attempts, 0);
    EXPECT_EQ(row->last_error_code, "SCENE_CONTRACT_FAILED");
    EXPECT_EQ(h.flush.calls, 0);

    h.engine->enqueue(confirmed());
    h.submit("s1");
    EXPECT_EQ(h.postedTurn(1).expectedTurnHead, "h1");  // the refused answer moved no head
  }
}

TEST(TurnOutboxSubmit, CancellationLeavesTheRowWhereItWasAndReturnsNothing) {
  struct Case {
    const char* name;
    std::int64_t cancelAt;
    const char* state;
    std::int64_t attempts;
  };
  // The first cancellation comes at 499 ms with the answer still due at 1000. The second comes at
  // 1999 ms, one short of the retry, when the failed attempt has already been written to the row.
  for (const Case& c :
       {Case{"during the first request", 500, "PENDING", 0}, Case{"during a wait", 2000, "RETRYING", 1}}) {
    SCOPED_TRACE(c.name);
    OutboxHarness h;
    FakeAnswer slowFailure = refused(503, "BUSY");
    slowFailure.headDelayMillis = 1000;  // the first wait then runs from 1000 to 2000 ms
    h.engine->setResponder([&](const http::EngineRequest&) { return slowFailure; });
    bool returned = false;
    // The coroutine reads its captures through the lambda object, so the lambda is kept in a
    // variable that outlives the job.
    auto run = [&]() -> platform::async::Task<void> {
      co_await h.outbox.submit("s1", "Hello.", std::nullopt, std::nullopt);
      returned = true;
    };
    platform::async::Job job = platform::async::launch(h.loop.executor(), run());

    h.loop.advanceBy(c.cancelAt - 1);
    job.cancel();
    // Running the loop dry gives a leftover timer the chance to send the retry, which makes the
    // single request below a real proof.
    h.loop.advanceUntilIdle();

    EXPECT_TRUE(job.isCancelled());
    // Cancellation ends the submission at its suspension point, so the line after the await is not
    // reached and no result is handed out.
    EXPECT_FALSE(returned);
    EXPECT_EQ(h.requests().size(), 1u);
    const auto row = h.row(h.postedTurn(0).requestId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, c.state);
    EXPECT_EQ(row->attempts, c.attempts);
    EXPECT_EQ(h.flush.calls, 0);
  }
}

TEST(TurnOutboxSubmit, AFailureToConfirmCountsAsATransportFailureAndPostsTheSameRequestAgain) {
  OutboxHarness h;
  h.store.driver->execute("CREATE TABLE block_delete (x INTEGER)");
  h.store.driver->execute("INSERT INTO block_delete VALUES (1)");
  // The trigger refuses to delete an outbox row as long as block_delete holds one, so the test can
  // turn the refusal off from inside the responder.
  h.store.driver->execute(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON turn_outbox WHEN (SELECT COUNT(*) FROM block_delete) > 0 "
      "BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
  // The queued answer serves the first request and the responder those after it. The first
  // confirmation therefore meets the refused delete.
  h.engine->enqueue(confirmed("head-1"));
  std::optional<database::Turn_outbox> rowOnRetry;
  h.engine->setResponder([&](const http::EngineRequest& request) {
    rowOnRetry = h.row(network::TalvoraJson::decode<model::TurnRequestDto>(request.body).requestId);
    // The row is read first, then deletes are allowed again, so that the confirmation of this
    // second request can go through.
    h.store.driver->execute("DELETE FROM block_delete");
    return confirmed("head-1");
  });

  const TurnResult result = h.submit("s1");

  ASSERT_TRUE(result.isSuccess());
  ASSERT_EQ(h.requests().size(), 2u);
  EXPECT_EQ(h.requests()[1].request.body, h.requests()[0].request.body);
  EXPECT_EQ(h.waits, (std::vector<std::int64_t>{1000}));
  ASSERT_TRUE(rowOnRetry);
  EXPECT_EQ(rowOnRetry->state, "RETRYING");
  // The code names the kind of database error, although the answer itself was a success.
  EXPECT_EQ(rowOnRetry->last_error_code, "SqlError");
  EXPECT_FALSE(h.row(h.postedTurn(0).requestId));
}

TEST(TurnOutboxSubmit, ALogoutWipeEndsEverySendInProgressForGood) {
  struct Case {
    const char* name;
    std::int64_t wipeAt;  // the first answer arrives at 1000 ms, the retry would go at 2000 ms
  };
  for (const Case& c : {Case{"during the back-off wait", 1500}, Case{"while the request is in flight", 500}}) {
    SCOPED_TRACE(c.name);
    OutboxHarness h;
    h.loop.run(h.outbox.synchronizeTurnHead("s1", "old-head"));
    // The answer is chosen by the text of the turn, because the old and the new submission may be
    // under way at the same time.
    h.engine->setResponder([](const http::EngineRequest& request) {
      if (request.body.find("old words") == std::string::npos) return confirmed("new-head");
      FakeAnswer busy = refused(503, "BUSY");
      busy.headDelayMillis = 1000;
      return busy;
    });
    // This lambda is a temporary and is gone before the coroutine ends, so it captures nothing and
    // takes the harness as a parameter. The reference to it is kept in the coroutine's own frame.
    platform::async::Job old =
        platform::async::launch(h.loop.executor(), [](OutboxHarness& h) -> platform::async::Task<void> {
          co_await h.outbox.submit("s1", "old words", std::nullopt, std::nullopt);
        }(h));
    h.loop.advanceBy(c.wipeAt);
    ASSERT_EQ(h.requests().size(), 1u);
    const std::string oldId = h.postedTurn(0).requestId;
    h.loop.run(h.outbox.clearOnLogout());

    // The next account signs in and plays on.
    EXPECT_TRUE(h.submit("s1", "new words").isSuccess());
    // Passes the times at which the old answer would arrive and the old retry would go, 1000 and
    // 2000 ms. A send that had survived the wipe would show up as a third request.
    h.loop.advanceUntilIdle();

    EXPECT_TRUE(old.isCompleted());
    // The old submission ends as cancelled and not with a result, so its caller cannot take the
    // wipe for an ordinary failure.
    EXPECT_TRUE(old.isCancelled());
    ASSERT_EQ(h.requests().size(), 2u);
    EXPECT_EQ(h.postedTurn(1).content, "new words");
    EXPECT_EQ(h.postedTurn(1).expectedTurnHead, std::nullopt);  // the old head was forgotten
    // A late answer to the old request does not bring its row back.
    EXPECT_FALSE(h.row(oldId));
    EXPECT_EQ(h.outbox.pendingCountAll(), 0);
    EXPECT_EQ(h.flush.calls, 0);
  }
}

TEST(TurnOutboxSubmit, FailuresToWriteTheRowLeaveAsExceptions) {
  {
    SCOPED_TRACE("the insert: nothing is posted");
    OutboxHarness h;
    // With the driver closed, storing the turn fails, and since that comes before posting, the
    // server sees nothing of it.
    h.store.driver->close();
    EXPECT_THROW(h.submit("s1"), platform::sql::SqlError);
    EXPECT_EQ(h.requests().size(), 0u);
  }
  {
    SCOPED_TRACE("the status update after a failed attempt");
    OutboxHarness h;
    h.engine->setResponder([&](const http::EngineRequest&) {
      // Closing the driver inside the responder lets the insert pass and makes the next write
      // fail, the one that records the 503.
      h.store.driver->close();
      return refused(503, "BUSY");
    });
    // A database error here leaves as an exception and does not turn into a TurnResult. It also
    // ends the retries, although a 503 would allow them.
    EXPECT_THROW(h.submit("s1"), platform::sql::SqlError);
    EXPECT_EQ(h.requests().size(), 1u);
  }
}

TEST(TurnOutboxSubmit, StopsACallFromAnotherThreadInAnAssertingBuild) {
  if (!platform::async::kChecksAffinity) GTEST_SKIP() << "the checks are compiled out of this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OutboxHarness h;
  auto elsewhere = [&] {
    // The task needs a loop on the thread that runs it, so the second thread brings its own. The
    // outbox belongs to the thread of the test, and that is what the check reports.
    platform::async::testing::VirtualTimeLoop other;
    other.run(h.outbox.synchronizeTurnHead("s1", "head-1"));
  };
  EXPECT_DEATH(std::thread(elsewhere).join(), "does not belong");
}

}  // namespace
}  // namespace talvora::core::session
