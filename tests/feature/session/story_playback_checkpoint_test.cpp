/*
 * Drives the checkpoint coordinator in virtual time against a scripted service, in both
 * directions: persist reads the playback and sends a record, reconcile takes a loaded checkpoint
 * and may move the playback. Harness joins the parts: the coordinator reaches the service and the
 * playback through three callbacks, and playbackWrites counts the states it hands back. Both
 * directions share the latest message id and the known revision, so a test sets the id through
 * reconcile or setLatestAssistantMessageId before it expects a write. Tests of overlapping writes
 * launch persistInto as a job and step the loop by hand.
 */
#include "feature/session/playback/story_playback_checkpoint_coordinator.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/job.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/time.hpp"

namespace talvora::feature::session {
namespace {

using platform::async::Task;
using Response = std::optional<PlaybackCheckpointResponseDto>;

// What the service does with one write: answers after a delay, or fails.
struct Outcome {
  // Empty means a call that ends without an error but brings no response, as Outcome{} does.
  Response answer;
  std::int64_t afterMs = 0;
  // When set, it is thrown after the delay and the answer is not used.
  std::exception_ptr failure;
};

Outcome answered(std::int64_t revision, std::int64_t afterMs = 0) {
  return {PlaybackCheckpointResponseDto{.playbackCheckpoint = {}, .playbackCheckpointRevision = revision}, afterMs};
}

struct SentWrite {
  std::string sessionId;
  PlaybackCheckpointWriteDto record;
  std::int64_t atMs = 0;
};

// Takes one outcome from the front of the queue for each call and answers revision 1 at once when
// the queue is empty, so a test scripts just the calls whose result matters.
class FakeCheckpointService {
 public:
  std::deque<Outcome> outcomes;
  std::vector<SentWrite> sent;

  // Both parameters are taken by value because the coroutine suspends before it stores them;
  // references could dangle by then.
  Task<Response> save(std::string sessionId, PlaybackCheckpointWriteDto record) {
    const std::int64_t now = co_await platform::async::monotonicMillis();
    // Logged before the delay, so a test can see a write that is still waiting for its answer.
    sent.push_back({std::move(sessionId), std::move(record), now});
    Outcome outcome = outcomes.empty() ? answered(1) : outcomes.front();
    // Popped before the delay too, so a write cancelled while waiting has used up its outcome and
    // the next call gets the following one.
    if (!outcomes.empty()) outcomes.pop_front();
    if (outcome.afterMs > 0) co_await platform::async::delayMillis(outcome.afterMs);
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    co_return outcome.answer;
  }
};

std::vector<StoryCue> cues(int count, std::int64_t durationMs = 3000) {
  std::vector<StoryCue> list;
  for (int i = 0; i < count; ++i) {
    StoryCue cue;
    cue.id = "b1:" + std::to_string(i);
    cue.blockId = "b1";
    cue.type = "narration";
    cue.text = "Piece " + std::to_string(i) + ".";
    cue.durationMs = durationMs;
    list.push_back(cue);
  }
  return list;
}

// Sets the index and the remaining time without checking them against the list, so out-of-range
// values reach the coordinator as they are.
StoryPlaybackState playing(std::vector<StoryCue> list, std::int32_t index, std::int64_t remainingMs) {
  StoryPlaybackState s;
  s.cues = std::move(list);
  s.cueIndex = index;
  s.playing = true;
  s.completed = false;
  s.remainingMs = remainingMs;
  return s;
}

PlaybackCheckpointDto checkpoint(std::string cueId, std::int32_t cueIndex, std::int64_t elapsedMs,
                                 std::int64_t revision, bool paused = false, bool completed = false,
                                 std::string assistantMessageId = "m1") {
  return {std::move(assistantMessageId), std::move(cueId), cueIndex, elapsedMs, paused, completed, revision, "t"};
}

// Must stay where it was built: two of the callbacks keep a pointer to this object.
struct Harness {
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<FakeCheckpointService> service = std::make_shared<FakeCheckpointService>();
  // Cue 1 of 5 with 1000 of its 3000 ms left, so a write from here records 2000 ms elapsed.
  StoryPlaybackState playback = playing(cues(5), 1, 1000);
  int playbackWrites = 0;
  // Declared last, so the service exists when the first callback copies its pointer, and the
  // playback outlives the coordinator that reads it.
  StoryPlaybackCheckpointCoordinator coordinator{
      "s1",
      [service = service](const std::string& sessionId, const PlaybackCheckpointWriteDto& record) {
        return service->save(sessionId, record);
      },
      [this] { return playback; },
      [this](StoryPlaybackState s) {
        playback = std::move(s);
        ++playbackWrites;
      }};

  bool persist() { return loop.run(coordinator.persist()); }
  // Needs at least one sent write; back() on an empty vector is undefined.
  const PlaybackCheckpointWriteDto& lastRecord() const { return service->sent.back().record; }
};

// The result stays empty if persist throws or is cancelled, which tells that apart from an answer
// of false. The coroutine holds references, so the coordinator and the result must outlive the
// job.
Task<void> persistInto(StoryPlaybackCheckpointCoordinator& coordinator, std::optional<bool>& result) {
  result = co_await coordinator.persist();
}

TEST(StoryPlaybackCheckpointPersist, WritesNothingWithoutAMessageOrAStoredCue) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
  };
  const std::vector<Case> cases{
      {"new coordinator", [](Harness&) {}},
      {"blank id from a load",
       [](Harness& h) {
         // A known id comes first, so the case shows that a blank one replaces it and does not
         // leave m1 in force. The ideographic space counts as blank as well.
         h.coordinator.reconcile("m1", std::nullopt, 0);
         h.coordinator.reconcile(" \t\u3000", std::nullopt, 0);
       }},
      {"blank id from a turn",
       [](Harness& h) {
         h.coordinator.setLatestAssistantMessageId("m1");
         h.coordinator.setLatestAssistantMessageId("");
       }},
      {"no cues",
       [](Harness& h) {
         h.coordinator.setLatestAssistantMessageId("m1");
         h.playback = StoryPlaybackState{};
       }},
      {"index past the cues",
       [](Harness& h) {
         h.coordinator.setLatestAssistantMessageId("m1");
         // The cues run from 0 to 4, so 5 is the first index without one.
         h.playback.cueIndex = 5;
       }},
      {"provisional cue",
       [](Harness& h) {
         h.coordinator.setLatestAssistantMessageId("m1");
         auto list = cues(2);
         // The index is valid; the provisional id alone keeps the cue from being written.
         list[1].id = "provisional:0";
         h.playback = playing(list, 1, 100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    EXPECT_FALSE(h.persist());
    EXPECT_TRUE(h.service->sent.empty());
  }
}

TEST(StoryPlaybackCheckpointPersist, RecordsThePositionOfTheActiveCue) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t durationMs, remainingMs;
    bool paused, completed;
    std::int64_t elapsedMs;
    bool pausedSent;
  };
  // Elapsed is duration minus remaining, held between 0 and the duration and then capped at
  // 600000: 4000 - 1500 = 2500, 4000 - 5000 gives 0, 4000 + 200 gives 4000. A completed cue counts
  // as fully elapsed whatever is left, and completion turns the paused flag off in the record.
  // With kMin a plain subtraction would overflow, yet the result must still be the full 4000.
  const std::vector<Case> cases{
      {4000, 1500, false, false, 2500, false}, {4000, 5000, false, false, 0, false},
      {4000, -200, false, false, 4000, false}, {4000, 1500, false, true, 4000, false},
      {4000, kMin, false, false, 4000, false}, {900000, 0, false, false, 600000, false},
      {900000, 0, false, true, 600000, false}, {4000, 1000, true, false, 3000, true},
      {4000, 0, true, true, 4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.durationMs << " ms, " << c.remainingMs << " left, paused " << c.paused
                                    << ", completed " << c.completed);
    Harness h;
    // Loading without a checkpoint sets the message id and revision 3; both must turn up in the
    // record.
    h.coordinator.reconcile("m7", std::nullopt, 3);
    h.playback = playing(cues(3, c.durationMs), 2, c.remainingMs);
    h.playback.paused = c.paused;
    h.playback.completed = c.completed;
    ASSERT_TRUE(h.persist());
    ASSERT_EQ(h.service->sent.size(), 1U);
    EXPECT_EQ(h.service->sent[0].sessionId, "s1");
    EXPECT_EQ(h.lastRecord(), (PlaybackCheckpointWriteDto{.assistantMessageId = "m7",
                                                          .cueId = "b1:2",
                                                          .cueIndex = 2,
                                                          .cueElapsedMs = c.elapsedMs,
                                                          .paused = c.pausedSent,
                                                          .completed = c.completed,
                                                          .expectedRevision = 3}));
  }
}

TEST(StoryPlaybackCheckpointPersist, RevisionOnlyRisesWithAnswers) {
  Harness h;
  h.coordinator.reconcile("m1", std::nullopt, 9);
  // The known revision is the higher of the old and the answered one: 7 against 9 leaves 9, though
  // the write still counts as successful, and 12 raises it.
  h.service->outcomes = {answered(7), answered(12), Outcome{}};
  EXPECT_TRUE(h.persist());
  EXPECT_EQ(h.coordinator.checkpointRevision(), 9);
  EXPECT_TRUE(h.persist());
  EXPECT_EQ(h.lastRecord().expectedRevision, 9);
  EXPECT_EQ(h.coordinator.checkpointRevision(), 12);
  // A transport without an answer has written nothing it can vouch for.
  EXPECT_FALSE(h.persist());
  EXPECT_EQ(h.lastRecord().expectedRevision, 12);
  EXPECT_EQ(h.coordinator.checkpointRevision(), 12);
}

TEST(StoryPlaybackCheckpointPersist, ALoadDuringAWriteKeepsTheHigherRevision) {
  Harness h;
  h.coordinator.reconcile("m1", std::nullopt, 2);
  h.service->outcomes = {answered(3, 1000)};
  std::optional<bool> written;
  const auto job = platform::async::launch(h.loop.executor(), persistInto(h.coordinator, written));
  // Brings the job as far as the service's delay, so the write is in flight when the load arrives.
  h.loop.runCurrent();
  h.coordinator.reconcile("m1", std::nullopt, 8);  // reconcile takes no lock
  h.loop.advanceUntilIdle();
  EXPECT_EQ(written, std::optional<bool>(true));
  // The answer of 3 comes in after the load and must not pull 8 back down.
  EXPECT_EQ(h.coordinator.checkpointRevision(), 8);
}

TEST(StoryPlaybackCheckpointPersist, OrdinaryFailuresAnswerFalseAndKeepTheRevision) {
  Harness h;
  h.coordinator.reconcile("m1", std::nullopt, 4);
  // Three outcomes for three calls: a persist that retried by itself would use up the next outcome
  // and break the order false, false, true.
  h.service->outcomes = {
      Outcome{.answer = {},
              .afterMs = 0,
              .failure = std::make_exception_ptr(core::network::ApiException("SESSION_STALE", "stale", 409))},
      Outcome{.answer = {}, .afterMs = 0, .failure = std::make_exception_ptr(std::runtime_error("connection reset"))},
      answered(5)};
  EXPECT_FALSE(h.persist());
  EXPECT_FALSE(h.persist());
  EXPECT_EQ(h.coordinator.checkpointRevision(), 4);
  EXPECT_TRUE(h.persist());
  EXPECT_EQ(h.coordinator.checkpointRevision(), 5);
}

TEST(StoryPlaybackCheckpointPersist, FatalErrorsAndCancellationPassThroughAndFreeTheLock) {
  Harness h;
  h.coordinator.setLatestAssistantMessageId("m1");
  h.service->outcomes = {Outcome{.answer = {}, .afterMs = 0, .failure = std::make_exception_ptr(std::bad_alloc())}};
  // bad_alloc is a std::exception too, so it must be told apart from the ordinary failures that
  // become false.
  EXPECT_THROW(h.persist(), std::bad_alloc);
  // The queue is empty here, so the service answers revision 1; a lock still held would keep this
  // write from reaching it.
  EXPECT_TRUE(h.persist());

  // Cancelled while the service is still answering: the next write goes through.
  h.service->outcomes = {answered(8, 5000), answered(9)};
  std::optional<bool> first;
  const auto job = platform::async::launch(h.loop.executor(), persistInto(h.coordinator, first));
  h.loop.runCurrent();
  // One write failed, one succeeded, and the third is waiting out its 5000 ms.
  ASSERT_EQ(h.service->sent.size(), 3U);
  job.cancel();
  h.loop.advanceUntilIdle();
  EXPECT_TRUE(job.isCancelled());
  EXPECT_FALSE(first.has_value());
  EXPECT_TRUE(h.persist());
  // Revision 8 went with the cancelled write; the next call took the second outcome.
  EXPECT_EQ(h.coordinator.checkpointRevision(), 9);
}

TEST(StoryPlaybackCheckpointPersist, WritesOneAfterAnotherWithThePlaybackOfTheirTurn) {
  Harness h;
  h.coordinator.reconcile("m1", std::nullopt, 2);
  h.service->outcomes = {answered(4, 1000), answered(6, 1000)};
  std::optional<bool> first, second;
  const auto a = platform::async::launch(h.loop.executor(), persistInto(h.coordinator, first));
  const auto b = platform::async::launch(h.loop.executor(), persistInto(h.coordinator, second));
  h.loop.runCurrent();
  // The second job is waiting for the first and has not called the service yet.
  ASSERT_EQ(h.service->sent.size(), 1U);
  h.loop.advanceBy(500);
  h.playback = playing(cues(5), 3, 2000);  // the player moved on while the first write waited
  h.loop.advanceUntilIdle();
  EXPECT_EQ(first, std::optional<bool>(true));
  EXPECT_EQ(second, std::optional<bool>(true));
  ASSERT_EQ(h.service->sent.size(), 2U);
  EXPECT_EQ(h.service->sent[0].record.cueId, "b1:1");
  EXPECT_EQ(h.service->sent[0].record.expectedRevision, 2);
  // The second write starts at the moment the first is answered.
  EXPECT_EQ(h.service->sent[1].atMs, h.service->sent[0].atMs + 1000);
  // Playback and revision are read when the turn comes, not when persist is called. Read earlier,
  // this record would hold cue b1:1 and revision 2, which the first answer had already overtaken.
  EXPECT_EQ(h.service->sent[1].record.cueId, "b1:3");
  EXPECT_EQ(h.service->sent[1].record.expectedRevision, 4);
  EXPECT_EQ(h.coordinator.checkpointRevision(), 6);
}

TEST(StoryPlaybackCheckpointReconcile, AdoptsOnlyANewerCheckpointOfTheLatestMessageWithinTheSnapshot) {
  struct Case {
    const char* name;
    std::optional<std::string> latestId;
    std::optional<PlaybackCheckpointDto> checkpoint;
    std::int64_t snapshotRevision;
    bool adopted;
    std::int64_t revisionAfter;
  };
  // The harness knows revision 3. A checkpoint is adopted if its message id is the latest and not
  // blank, and its revision is above 3 and not above the snapshot's. The snapshot revision raises
  // the known one even when the checkpoint is refused, while -4 leaves it at 3.
  const std::vector<Case> cases{
      {"newer than the snapshot", "m1", checkpoint("b1:3", 3, 0, 5), 4, false, 4},
      {"at the snapshot", "m1", checkpoint("b1:3", 3, 0, 5), 5, true, 5},
      {"not newer than known", "m1", checkpoint("b1:3", 3, 0, 3), 6, false, 6},
      {"another message", "m1", checkpoint("b1:3", 3, 0, 5, false, false, "m2"), 5, false, 5},
      {"no latest message", std::nullopt, checkpoint("b1:3", 3, 0, 5, false, false, ""), 5, false, 5},
      {"blank latest message", " ", checkpoint("b1:3", 3, 0, 5, false, false, " "), 5, false, 5},
      {"no checkpoint", "m1", std::nullopt, 8, false, 8},
      {"negative snapshot revision", "m1", checkpoint("b1:3", 3, 0, 5), -4, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.coordinator.reconcile("m1", std::nullopt, 3);
    const StoryPlaybackState before = h.playback;
    // The checkpoint has to be compared with the revision known before this call. If that were
    // raised to the snapshot's 5 first, the row "at the snapshot" would be refused, as 5 is not
    // newer than 5.
    h.coordinator.reconcile(c.latestId, c.checkpoint, c.snapshotRevision);
    EXPECT_EQ(h.playbackWrites, c.adopted ? 1 : 0);
    EXPECT_EQ(h.playback.cueIndex, c.adopted ? 3 : before.cueIndex);
    EXPECT_EQ(h.coordinator.checkpointRevision(), c.revisionAfter);
  }
}

TEST(StoryPlaybackCheckpointReconcile, MovesThePlaybackToTheStoredCue) {
  struct Case {
    const char* name;
    PlaybackCheckpointDto checkpoint;
    StoryPlaybackMode mode;
    std::optional<std::int32_t> cueIndex;  // absent: nothing adopted
    bool playing = false, paused = false, completed = false;
    std::int64_t remainingMs = 0;
  };
  using M = StoryPlaybackMode;
  // Remaining time is duration minus elapsed, held between 0 and 3000: 1000 elapsed leaves 2000,
  // 99999 leaves 0, -50 leaves 3000. An id that is not found falls back to the index, but a
  // provisional id is refused even though index 0 exists. Completion is accepted on the last cue
  // and overrides the stored pause.
  const std::vector<Case> cases{
      {"by id before index", checkpoint("b1:4", 1, 1000, 5), M::AdaptiveAuto, 4, true, false, false, 2000},
      {"unknown id, by index", checkpoint("gone:0", 2, 1000, 5), M::AdaptiveAuto, 2, true, false, false, 2000},
      {"unknown id, index past the end", checkpoint("gone:0", 5, 0, 5), M::AdaptiveAuto, std::nullopt},
      {"unknown id, negative index", checkpoint("gone:0", -1, 0, 5), M::AdaptiveAuto, std::nullopt},
      {"provisional id", checkpoint("provisional:0", 0, 0, 5), M::AdaptiveAuto, std::nullopt},
      {"completed before the last cue", checkpoint("b1:1", 1, 0, 5, false, true), M::AdaptiveAuto, std::nullopt},
      {"completed on the last cue", checkpoint("b1:4", 4, 1200, 5, true, true), M::AdaptiveAuto, 4, false, false, true,
       0},
      {"paused", checkpoint("b1:0", 0, 500, 5, true), M::AdaptiveAuto, 0, false, true, false, 2500},
      {"unpaused in tap mode", checkpoint("b1:2", 2, 1000, 5), M::TapToAdvance, 2, false, false, false, 2000},
      {"elapsed beyond the cue", checkpoint("b1:2", 2, 99999, 5), M::AdaptiveAuto, 2, true, false, false, 0},
      {"negative elapsed", checkpoint("b1:2", 2, -50, 5), M::AdaptiveAuto, 2, true, false, false, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Set up so that the comparison below shows what adoption clears, namely the running hold, the
    // voice clock and the open transcript, and what it keeps, namely the preferences and the hold
    // length.
    h.playback.preferences = {1.5f, c.mode};
    h.playback.postCueHoldMs = 700;
    h.playback.inPostCueHold = true;
    h.playback.audioClockBlockId = "b1";
    h.playback.transcriptOpen = true;
    const StoryPlaybackState before = h.playback;
    h.coordinator.reconcile("m1", c.checkpoint, 5);
    // Holds for refused checkpoints as well, since the revision comes from the snapshot.
    EXPECT_EQ(h.coordinator.checkpointRevision(), 5);
    if (!c.cueIndex) {
      EXPECT_EQ(h.playbackWrites, 0);
      continue;
    }
    // Starting from a copy makes the comparison fail if adoption touches a field that is not set
    // here.
    StoryPlaybackState expected = before;
    expected.cueIndex = *c.cueIndex;
    expected.playing = c.playing;
    expected.paused = c.paused;
    expected.completed = c.completed;
    expected.remainingMs = c.remainingMs;
    expected.inPostCueHold = false;
    expected.audioClockBlockId.reset();
    expected.transcriptOpen = false;
    EXPECT_EQ(h.playbackWrites, 1);
    EXPECT_EQ(h.playback, expected);
  }
}

TEST(StoryPlaybackCheckpointReconcile, EmptySceneAdoptsNothingButRaisesTheRevision) {
  Harness h;
  h.playback = StoryPlaybackState{};
  // With no cues there is nothing to move to, but the message id and the revision are still taken.
  h.coordinator.reconcile("m1", checkpoint("b1:0", 0, 0, 2), 2);
  EXPECT_EQ(h.playbackWrites, 0);
  EXPECT_EQ(h.coordinator.checkpointRevision(), 2);
  EXPECT_EQ(h.coordinator.latestAssistantMessageId(), std::optional<std::string>("m1"));
}

}  // namespace
}  // namespace talvora::feature::session
