/*
 * Parks turns in the outbox and checks what a later replay sends, keeps, deletes and reports.
 * ParkingHarness gives the outbox no retries, so one failed submission leaves a row behind with a
 * creation time the test chooses. Answers are queued on the fake engine before the call that uses
 * them up, and the recorded requests then show order, body and expected head. The tests also cover
 * the purge of old failures, the pending counts, and the logout wipe that clears both rows and
 * heads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json_error.hpp"
#include "tests/core/session/outbox_fixture.hpp"

namespace talvora::core::session {
namespace {

namespace http = platform::http;
using testing::confirmed;
using testing::kStartEpochMillis;
using testing::OutboxHarness;
using testing::refused;

constexpr std::int64_t kWeek = TurnOutbox::kFailedRowLifetimeMs;

// An outbox without retries, so that a failed submission parks its row at once.
struct ParkingHarness : OutboxHarness {
  // The list holds the waits between attempts. With none, the first failure is also the last, and
  // the row stays as RETRYING with one attempt.
  ParkingHarness() : OutboxHarness(std::vector<std::int64_t>{}) {}

  // Parks a turn enqueued at the given time; returns its request id.
  std::string park(const std::string& sessionId, std::int64_t enqueuedAt) {
    // The clock is set before submitting because the row takes its creation time from it. It stays
    // there afterwards, so later steps run at that time until it is set again.
    epochNow = enqueuedAt;
    engine->enqueue(refused(503, "BUSY"));
    submit(sessionId);
    return postedTurn(requests().size() - 1).requestId;
  }
  std::string fail(const std::string& sessionId, std::int64_t enqueuedAt) {
    epochNow = enqueuedAt;
    // A 400 is not retryable, so the row ends as FAILED rather than parked.
    engine->enqueue(refused(400, "BAD_TURN"));
    submit(sessionId);
    return postedTurn(requests().size() - 1).requestId;
  }
  std::vector<TurnResult> replay(const std::string& sessionId) { return loop.run(outbox.replayPending(sessionId)); }
};

TEST(TurnOutboxReplay, ReplaysASessionsParkedRowsOnceEachOldestFirstWithTheirStoredRequests) {
  ParkingHarness h;
  h.loop.run(h.outbox.synchronizeTurnHead("s1", "head-0"));
  // Parked out of order on purpose: the times +30, +10 and +20 must decide the replay order, not
  // the order of insertion. The row of s2 is the oldest, yet a replay of s1 leaves it alone.
  const std::string third = h.park("s1", kStartEpochMillis + 30);
  const std::string first = h.park("s1", kStartEpochMillis + 10);
  const std::string second = h.park("s1", kStartEpochMillis + 20);
  h.park("s2", kStartEpochMillis + 5);
  const std::size_t before = h.requests().size();
  // The payloads are copied now because confirmed rows are deleted during the replay.
  const std::vector<std::string> storedPayloads{h.row(first)->payload_json, h.row(second)->payload_json,
                                                h.row(third)->payload_json};
  h.loop.run(h.outbox.synchronizeTurnHead("s1", "head-moved-on"));
  // Each parked submission has already asked for a flush, so the counter starts again before the
  // replay.
  h.flush.calls = 0;

  h.engine->enqueue(confirmed("head-a"));
  // The middle answer fails while the last succeeds, which shows that one failed turn does not
  // stop those after it.
  h.engine->enqueue(refused(503, "BUSY"));
  h.engine->enqueue(confirmed("head-c"));
  const std::vector<TurnResult> results = h.replay("s1");

  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].isSuccess());
  EXPECT_EQ(results[1].errorOrNull()->api()->code, "BUSY");
  EXPECT_TRUE(results[2].isSuccess());
  ASSERT_EQ(h.requests().size(), before + 3);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto sent = h.requests()[before + i].request;
    EXPECT_EQ(sent.url, "https://backend.test/api/v1/sessions/s1/messages");
    EXPECT_EQ(sent.body, storedPayloads[i]);                     // unchanged: the old expected head included
    EXPECT_NE(sent.headers.get("Accept"), "text/event-stream");  // a plain post
  }
  EXPECT_EQ(h.postedTurn(before).expectedTurnHead, "head-0");
  EXPECT_EQ(h.requests()[before + 1].atMillis, h.requests()[before].atMillis);  // no wait in a replay
  EXPECT_FALSE(h.row(first));
  EXPECT_FALSE(h.row(third));
  EXPECT_EQ(h.row(second)->state, "RETRYING");
  // One attempt comes from parking and one from the replay.
  EXPECT_EQ(h.row(second)->attempts, 2);
  // One request for the whole replay, not one per row: a turn is still left over at its end.
  EXPECT_EQ(h.flush.calls, 1);
  EXPECT_EQ(h.outbox.pendingCount("s2"), 1);
}

// A replayed turn the server had already answered gets its old answer back: the head
// that a newer turn confirmed since stays, so the next turn is not refused as stale.
TEST(TurnOutboxReplay, AnOldAnswerToAReplayedTurnDoesNotMoveTheHeadBack) {
  ParkingHarness h;
  h.loop.run(h.outbox.synchronizeTurnHead("s1", "head-0"));
  h.park("s1", kStartEpochMillis);                           // answered by the server, the answer lost
  h.loop.run(h.outbox.synchronizeTurnHead("s1", "head-a"));  // a load saw it applied
  // At this point the parked turn expects head-0 while the session stands at head-a, and the newer
  // turn moves it on to head-b.
  h.engine->enqueue(confirmed("head-b"));
  ASSERT_TRUE(h.submit("s1").isSuccess());  // a newer turn moves on from it
  EXPECT_EQ(h.postedTurn(h.requests().size() - 1).expectedTurnHead, "head-a");

  // This turn was sent against head-0, which is no longer the session's head, so its success
  // deletes the row but does not touch head-b.
  h.engine->enqueue(confirmed("head-a"));  // the stored answer of the old request
  ASSERT_TRUE(h.replay("s1").at(0).isSuccess());
  h.engine->enqueue(confirmed("head-c"));
  h.submit("s1");
  EXPECT_EQ(h.postedTurn(h.requests().size() - 1).expectedTurnHead, "head-b");

  // A parked turn that follows on from the head it knows still moves it when confirmed.
  h.engine->enqueue(refused(503, "BUSY"));
  h.submit("s1");
  // This turn was parked against head-c, which is still the session's head, so head-d takes its
  // place.
  h.engine->enqueue(confirmed("head-d"));
  ASSERT_TRUE(h.replay("s1").at(0).isSuccess());
  h.engine->enqueue(confirmed("head-e"));
  h.submit("s1");
  EXPECT_EQ(h.postedTurn(h.requests().size() - 1).expectedTurnHead, "head-d");
}

TEST(TurnOutboxReplay, ReplayingEverySessionCountsWhatWasSentAndWhatIsLeft) {
  ParkingHarness h;
  h.park("s1", kStartEpochMillis + 10);
  h.park("s2", kStartEpochMillis + 20);
  h.park("s1", kStartEpochMillis + 30);
  const std::size_t before = h.requests().size();
  h.flush.calls = 0;

  h.engine->enqueue(confirmed("head-a"));
  h.engine->enqueue(refused(503, "BUSY"));
  // The answers go by age across sessions: s1 at +10, s2 at +20, s1 at +30. The refusal therefore
  // falls on s2, as the URL of the second request shows.
  h.engine->enqueue(confirmed("head-c"));
  const OutboxFlushResult result = h.loop.run(h.outbox.replayAllPending());

  EXPECT_EQ(result, (OutboxFlushResult{.sent = 2, .stillPending = 1}));
  EXPECT_FALSE(result.isComplete());
  EXPECT_EQ(h.requests()[before + 1].request.url, "https://backend.test/api/v1/sessions/s2/messages");
  EXPECT_EQ(h.outbox.pendingCount("s2"), 1);
  // Unlike the replay of one session, this one asks for no flush when something is left over; the
  // result tells the caller instead.
  EXPECT_EQ(h.flush.calls, 0);

  h.engine->enqueue(confirmed("head-b"));
  EXPECT_TRUE(h.loop.run(h.outbox.replayAllPending()).isComplete());
}

TEST(TurnOutboxReplay, NothingParkedSendsNothing) {
  ParkingHarness h;
  EXPECT_TRUE(h.replay("s1").empty());
  const OutboxFlushResult all = h.loop.run(h.outbox.replayAllPending());
  EXPECT_EQ(all, (OutboxFlushResult{.sent = 0, .stillPending = 0}));
  // Having nothing to send counts as complete, since completeness depends on what is left and not
  // on what was sent.
  EXPECT_TRUE(all.isComplete());
  EXPECT_EQ(h.requests().size(), 0u);
}

TEST(TurnOutboxReplay, PurgesFailuresStrictlyOlderThanSevenDaysButReplaysOldParkedRows) {
  ParkingHarness h;
  const std::int64_t replayAt = kStartEpochMillis + 2 * kWeek;
  // At the time of the replay this row is one week and 1 ms old and is purged. The next one is
  // exactly a week old and stays, as the bound itself is not past it.
  const std::string expired = h.fail("s1", replayAt - kWeek - 1);
  const std::string onTheBound = h.fail("s1", replayAt - kWeek);
  // Older than either failed row of s1, but still waiting to be sent, so age does not remove it.
  const std::string oldParked = h.park("s1", replayAt - kWeek - 1000);
  const std::string otherSession = h.fail("s2", replayAt - kWeek - 1);

  h.epochNow = replayAt;
  const std::vector<TurnResult> results = h.replay("s3");  // the purge does not depend on the session

  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(h.row(expired));
  EXPECT_FALSE(h.row(otherSession));
  EXPECT_EQ(h.row(onTheBound)->state, "FAILED");
  ASSERT_TRUE(h.row(oldParked));

  h.engine->enqueue(confirmed());
  const std::vector<TurnResult> replayed = h.replay("s1");
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_TRUE(replayed[0].isSuccess());
  EXPECT_FALSE(h.row(oldParked));
}

TEST(TurnOutboxReplay, CountsOnlyParkedRows) {
  ParkingHarness h;
  h.park("s1", kStartEpochMillis);
  const std::string retrying = h.park("s1", kStartEpochMillis + 1);
  h.fail("s1", kStartEpochMillis + 2);
  h.park("s2", kStartEpochMillis + 3);
  // Inserted directly and not submitted, so it stays in the state a row has before its first
  // answer.
  h.store.db.outboxQueries().insertTurn("r-pending", "s1", R"({"request_id":"r-pending"})", kStartEpochMillis + 4);

  EXPECT_EQ(h.row("r-pending")->state, "PENDING");
  EXPECT_EQ(h.row(retrying)->state, "RETRYING");
  // Two RETRYING rows and the PENDING one make three; the FAILED row is left out.
  EXPECT_EQ(h.outbox.pendingCount("s1"), 3);
  EXPECT_EQ(h.outbox.pendingCount("s2"), 1);
  EXPECT_EQ(h.outbox.pendingCount("s9"), 0);
  EXPECT_EQ(h.outbox.pendingCountAll(), 4);
}

TEST(TurnOutboxReplay, AnUnreadableStoredTurnStopsTheReplayBeforeAnythingIsSent) {
  ParkingHarness h;
  const std::string good = h.park("s1", kStartEpochMillis);
  // The broken row is younger than the good one, so a replay that decoded row by row would have
  // sent the good one first. No request at all shows that the stored turns are decoded before the
  // first send.
  h.store.db.outboxQueries().insertTurn("r-broken", "s1", R"({"content":"no request id"})", kStartEpochMillis + 1);
  const std::size_t before = h.requests().size();

  EXPECT_THROW(h.replay("s1"), platform::json::JsonError);
  EXPECT_THROW(h.loop.run(h.outbox.replayAllPending()), platform::json::JsonError);

  EXPECT_EQ(h.requests().size(), before);
  EXPECT_EQ(h.row(good)->attempts, 1);
  EXPECT_EQ(h.row("r-broken")->state, "PENDING");
}

TEST(TurnOutboxReplay, TheLogoutWipeEmptiesTheTableAndForgetsEveryHead) {
  ParkingHarness h;
  h.park("s1", kStartEpochMillis);
  const std::string failed = h.fail("s2", kStartEpochMillis);
  h.loop.run(h.outbox.synchronizeTurnHead("s1", "head-1"));
  // Synchronized without a head, s2 would send an empty expected head. After the wipe the field
  // must be absent again, as for a session the outbox has not heard of.
  h.loop.run(h.outbox.synchronizeTurnHead("s2", std::nullopt));

  h.loop.run(h.outbox.clearOnLogout());

  EXPECT_EQ(h.outbox.pendingCountAll(), 0);
  EXPECT_EQ(h.outbox.pendingCount("s1"), 0);
  EXPECT_FALSE(h.row(failed));
  h.engine->enqueue(confirmed());
  h.engine->enqueue(confirmed());
  h.submit("s1");
  h.submit("s2");
  const std::size_t n = h.requests().size();
  EXPECT_EQ(h.postedTurn(n - 2).expectedTurnHead, std::nullopt);
  EXPECT_EQ(h.postedTurn(n - 1).expectedTurnHead, std::nullopt);
}

}  // namespace
}  // namespace talvora::core::session
