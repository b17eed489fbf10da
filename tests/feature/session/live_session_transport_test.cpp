/*
 * Checks that the session transport turns its calls into calls on the API and outbox it is built
 * over, and that answers, failures and streamed updates come back intact. Both fakes write what
 * they receive as text into one shared log, so a test compares strings to learn which method ran,
 * with which arguments and in what order. The harness owns that log and runs the returned
 * coroutines to their end on a virtual time loop. Canned answers have to be set on a fake before
 * the call is run, because the fake reads them while its coroutine runs.
 */
#include "feature/session/engine/live_session_transport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/json/json_parser.hpp"

namespace talvora::feature::session {
namespace {

using namespace core::model;
using core::common::AppError;
using platform::async::Task;
using platform::json::JsonObject;

// The quotes keep an absent value apart from the text "null": the first is logged as null, the
// second as 'null'.
std::string opt(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "null"; }
template <class T>
std::string num(const std::optional<T>& v) {
  // A bool becomes an integer here, so false is logged as 0, and a double gets six decimals, so
  // 0.5 is logged as 0.500000. The expected voice playback line depends on both.
  return v ? std::to_string(*v) : "null";
}

// Stands in for the sessions API: records each call with its arguments as written.
struct FakeApi {
  // Refers to the harness's log, which must outlive the fake. Being a reference, it can be
  // appended to from the const methods below.
  std::vector<std::string>& log;
  // The canned answers are copied out on each call, so a test can change one between two runs on
  // the same harness.
  SessionDto session;
  PlayerSnapshotDto snapshot;
  SessionProgressResponseDto progressAnswer;
  RulesPanelResponseDto rulesAnswer;
  // Makes pause fail after it has been logged; the other methods take no notice of it.
  bool refusePause = false;

  // The arguments of these coroutines are taken by value, so the coroutine frame holds its own
  // copies and they stay valid even if the caller's strings are gone when the body runs.
  Task<SessionDto> get(std::string id) const {
    log.push_back("get(" + id + ")");
    co_return session;
  }
  Task<PlayerSnapshotDto> playerSnapshot(std::string id, std::int32_t limit) const {
    log.push_back("playerSnapshot(" + id + ", " + std::to_string(limit) + ")");
    co_return snapshot;
  }
  Task<JsonObject> pause(std::string id) const {
    log.push_back("pause(" + id + ")");
    // Thrown from inside the coroutine after the log line is written, so a refused pause still
    // counts as a call that was made.
    if (refusePause) throw core::network::ApiException("SESSION_ENDED", "Ended", 409);
    co_return JsonObject{};
  }
  Task<JsonObject> resume(std::string id) const {
    log.push_back("resume(" + id + ")");
    co_return JsonObject{};
  }
  Task<JsonObject> end(std::string id) const {
    log.push_back("end(" + id + ")");
    co_return JsonObject{};
  }
  // The limit and the skip are neighbours of the same type, so both are logged; the flag is
  // spelled as a word to keep the expected line readable.
  Task<MessagesPageDto> messages(std::string id, std::int32_t limit, std::int32_t skip, bool tail) const {
    log.push_back("messages(" + id + ", " + std::to_string(limit) + ", " + std::to_string(skip) + ", " +
                  (tail ? "tail" : "head") + ")");
    co_return MessagesPageDto{};
  }
  Task<IntroDto> intro(std::string id) const {
    log.push_back("intro(" + id + ")");
    co_return IntroDto{};
  }
  Task<PlaybackCheckpointResponseDto> savePlaybackCheckpoint(std::string id, PlaybackCheckpointWriteDto w) const {
    // Just the cue and the expected revision of the write are logged, so a change to its other
    // fields would not show up in these tests.
    log.push_back("savePlaybackCheckpoint(" + id + ", " + w.cueId + ", " + std::to_string(w.expectedRevision) + ")");
    co_return PlaybackCheckpointResponseDto{};
  }
  // The event type comes before the session id here, while the transport takes the session id
  // first. The log keeps this method's order, so a transport that passed the two strings straight
  // through would be caught.
  Task<void> trackStoryEvent(std::string type, std::string id, std::optional<std::string> detail) const {
    log.push_back("trackStoryEvent(" + type + ", " + id + ", " + opt(detail) + ")");
    co_return;
  }
  Task<void> trackMusicFirstAudio(std::string id, std::int64_t startupMs, std::string mood) const {
    log.push_back("trackMusicFirstAudio(" + id + ", " + std::to_string(startupMs) + ", " + mood + ")");
    co_return;
  }
  Task<void> trackVoicePlayback(std::string eventType, std::string voiceRequestId, std::int32_t lineOrdinal,
                                std::int32_t retryOrdinal, std::string cacheHint, std::string cacheResult,
                                std::optional<std::int32_t> httpStatus, std::string statusClass, std::string errorClass,
                                std::string reason, std::optional<std::int64_t> startupMs,
                                std::optional<std::int64_t> interLineGapMs, std::optional<std::int64_t> playedMs,
                                std::optional<double> completionRatio, std::optional<bool> queueRetained) const {
    log.push_back("trackVoicePlayback(" + eventType + ", " + voiceRequestId + ", " + std::to_string(lineOrdinal) +
                  ", " + std::to_string(retryOrdinal) + ", " + cacheHint + ", " + cacheResult + ", " + num(httpStatus) +
                  ", " + statusClass + ", " + errorClass + ", " + reason + ", " + num(startupMs) + ", " +
                  num(interLineGapMs) + ", " + num(playedMs) + ", " + num(completionRatio) + ", " + num(queueRetained) +
                  ")");
    co_return;
  }
  // Answers with a wrapper whose progress may be absent; the transport is expected to hand back
  // the inner value alone.
  Task<SessionProgressResponseDto> progress(std::string id) const {
    log.push_back("progress(" + id + ")");
    co_return progressAnswer;
  }
  Task<SidebarStateDto> sidebarState(std::string id) const {
    log.push_back("sidebarState(" + id + ")");
    co_return SidebarStateDto{};
  }
  Task<RecapDto> recap(std::string id) const {
    log.push_back("recap(" + id + ")");
    co_return RecapDto{};
  }
  // Also a wrapper: the tests expect the transport to return the rules panel held inside it.
  Task<RulesPanelResponseDto> rulesPanel(std::string id) const {
    log.push_back("rulesPanel(" + id + ")");
    co_return rulesAnswer;
  }
  Task<WorldClockDto> worldClock(std::string id) const {
    log.push_back("worldClock(" + id + ")");
    co_return WorldClockDto{};
  }
  Task<OfflineEventsDto> offlineEvents(std::string id, bool markShown) const {
    log.push_back("offlineEvents(" + id + ", " + (markShown ? "markShown" : "keep") + ")");
    co_return OfflineEventsDto{};
  }
  Task<TravelDto> travel(std::string id) const {
    log.push_back("travel(" + id + ")");
    co_return TravelDto{};
  }
};

// A move to the pier with no source is logged as move/'pier'/null, and a missing action as a bare
// null.
std::string action(const std::optional<TurnActionDto>& a) {
  return a ? a->verb + "/" + opt(a->toLocationId) + "/" + opt(a->source) : "null";
}

// Stands in for the outbox; a streamed turn replays `script` through the callbacks.
struct FakeOutbox {
  std::vector<std::string>& log;
  // Receives the attempt, delta and manifest callbacks that the transport passed in, so a test
  // decides what the stream reports and in what order. Left empty, the stream reports nothing.
  std::function<void(const std::function<void(const std::string&)>&, const core::network::TurnDeltaCallback&,
                     const core::network::VisualManifestCallback&)>
      script;

  Task<void> synchronizeTurnHead(std::string id, std::optional<std::string> head) {
    log.push_back("synchronizeTurnHead(" + id + ", " + opt(head) + ")");
    co_return;
  }
  Task<TurnResult> submit(std::string id, std::optional<std::string> content, std::optional<std::string> choiceId,
                          std::optional<TurnActionDto> a) {
    log.push_back("submit(" + id + ", " + opt(content) + ", " + opt(choiceId) + ", " + action(a) + ")");
    co_return TurnResult(TurnResult::Success{TurnResultDto{.turnHead = "h1"}});
  }
  // Logs the call, plays the script, tries the earlier-answer check and then returns a fixed
  // failure. The failure is a value and not an exception, so a test can compare it with what the
  // transport hands back.
  Task<TurnResult> submitStreaming(std::string id, std::optional<std::string> content,
                                   std::optional<std::string> choiceId, std::optional<TurnActionDto> a,
                                   std::function<void(const std::string&)> onAttempt,
                                   core::network::TurnDeltaCallback onDelta,
                                   core::network::VisualManifestCallback onManifest,
                                   std::function<bool(const TurnResultDto&)> isEarlierAnswer) {
    log.push_back("submitStreaming(" + id + ", " + opt(content) + ", " + opt(choiceId) + ", " + action(a) + ")");
    // Calling an empty std::function throws, and the table of single calls below streams without a
    // script.
    if (script) script(onAttempt, onDelta, onManifest);
    // Offers the check a result with a recognisable turn head. The extra log line appears only if
    // the caller's check got this far and said yes, which is how a test sees that it was passed
    // on.
    if (isEarlierAnswer && isEarlierAnswer(TurnResultDto{.turnHead = "earlier"})) log.push_back("earlier answer");
    co_return TurnResult(TurnResult::Failure{AppError::Api{"SESSION_TURN_STALE", "Stale", 409, false}});
  }
  Task<std::vector<TurnResult>> replayPending(std::string id) {
    log.push_back("replayPending(" + id + ")");
    co_return std::vector<TurnResult>{};
  }
  Task<std::vector<core::model::TurnRequestDto>> parkedTurns(std::string id) {
    log.push_back("parkedTurns(" + id + ")");
    co_return std::vector<core::model::TurnRequestDto>{};
  }
};

using Transport = BasicLiveSessionTransport<FakeApi, FakeOutbox>;

// Members are built in the order they are declared: the log first, since both fakes bind to it,
// then the fakes, then the transport over them. Moving the log below the fakes would let them
// refer to an object that is not yet constructed.
struct Harness {
  std::vector<std::string> log;
  FakeApi api{log};
  FakeOutbox outbox{log};
  // The last argument is the flag that supportsDurableTurnRecovery reports back.
  Transport transport{api, outbox, true};
  platform::async::testing::VirtualTimeLoop loop;

  template <class T>
  T run(Task<T> task) {
    return loop.run(std::move(task));
  }
};

// Drops the result so that calls with different answer types fit the one function type used in the
// table. An exception still passes through the co_await.
template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

// A turn result has no empty value, so the loop hands it over in an optional.
Task<std::optional<TurnResult>> held(Task<TurnResult> call) { co_return co_await std::move(call); }

TEST(LiveSessionTransport, EveryMemberMakesItsOneCallWithTheArgumentsInTheirPlaces) {
  Harness h;
  Transport& t = h.transport;
  // Neighbouring values of one type differ, such as 2 and 1 for the ordinals or 90 and 15 for the
  // times, so two swapped arguments would change the logged line.
  const VoicePlaybackEvent voice("voice_line_failed", "v-3", 2, 1, "cold", "miss", std::nullopt, "5xx", "http",
                                 "server", 90, 15, std::nullopt, 0.5, false);
  const TurnActionDto move{.verb = "move", .toLocationId = "pier", .source = std::nullopt};
  // Holds a function and not a ready task, so each call is made only when its row is reached,
  // after the log has been cleared.
  struct Line {
    std::function<Task<void>()> call;
    std::string expected;
  };
  // Where a row passes less than the API method takes, the expected text pins the transport's
  // defaults: 50 for the snapshot limit, 50 messages from the tail with no skip, and offline
  // events marked as shown.
  const std::vector<Line> lines = {
      {[&] { return discard(t.sessionSnapshot("s1")); }, "get(s1)"},
      {[&] { return discard(t.playerSnapshot("s1")); }, "playerSnapshot(s1, 50)"},
      {[&] { return discard(t.pause("s1")); }, "pause(s1)"},
      {[&] { return discard(t.resume("s1")); }, "resume(s1)"},
      {[&] { return discard(t.end("s1")); }, "end(s1)"},
      {[&] { return discard(t.messages("s1")); }, "messages(s1, 50, 0, tail)"},
      {[&] { return t.synchronizeTurnHead("s1", std::nullopt); }, "synchronizeTurnHead(s1, null)"},
      {[&] { return t.synchronizeTurnHead("s1", "h9"); }, "synchronizeTurnHead(s1, 'h9')"},
      {[&] { return discard(t.introPayload("s1")); }, "intro(s1)"},
      {[&] { return discard(t.submit("s1", "I run.", std::nullopt, std::nullopt)); },
       "submit(s1, 'I run.', null, null)"},
      {[&] { return discard(t.submitStreaming("s1", std::nullopt, "c2", move, [](const TurnStreamUpdate&) {}, {})); },
       "submitStreaming(s1, null, 'c2', move/'pier'/null)"},
      {[&] { return discard(t.replayPending("s1")); }, "replayPending(s1)"},
      {[&] {
         return discard(
             t.savePlaybackCheckpoint("s1", PlaybackCheckpointWriteDto{.cueId = "b1:2", .expectedRevision = 4}));
       },
       "savePlaybackCheckpoint(s1, b1:2, 4)"},
      {[&] { return t.trackStoryEvent("s1", "story_opened", "x=1"); }, "trackStoryEvent(story_opened, s1, 'x=1')"},
      {[&] { return t.trackStoryEvent("s1", "story_closed", std::nullopt); },
       "trackStoryEvent(story_closed, s1, null)"},
      {[&] { return t.trackMusicFirstAudio("s1", 640, "calm"); }, "trackMusicFirstAudio(s1, 640, calm)"},
      {[&] { return t.trackVoicePlayback(voice); },
       "trackVoicePlayback(voice_line_failed, v-3, 2, 1, cold, miss, null, 5xx, http, server, 90, 15, null, "
       "0.500000, 0)"},
      {[&] { return discard(t.progress("s1")); }, "progress(s1)"},
      {[&] { return discard(t.sidebarState("s1")); }, "sidebarState(s1)"},
      {[&] { return discard(t.recap("s1")); }, "recap(s1)"},
      {[&] { return discard(t.rulesPanel("s1")); }, "rulesPanel(s1)"},
      {[&] { return discard(t.worldClock("s1")); }, "worldClock(s1)"},
      {[&] { return discard(t.offlineEvents("s1")); }, "offlineEvents(s1, markShown)"},
      {[&] { return discard(t.offlineEvents("s1")); }, "offlineEvents(s1, markShown)"},
      {[&] { return discard(t.travel("s1")); }, "travel(s1)"},
  };
  for (const Line& line : lines) {
    // With the log emptied for each row, comparing it with a single line catches a missing call as
    // well as an extra one.
    h.log.clear();
    h.run(line.call());
    EXPECT_EQ(h.log, std::vector<std::string>{line.expected});
  }
  EXPECT_TRUE(t.supportsDurableTurnRecovery());
  // A second transport over the same fakes shows that the answer follows the constructor flag. The
  // doubled parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_FALSE((Transport{h.api, h.outbox, false}.supportsDurableTurnRecovery()));
}

TEST(LiveSessionTransport, SnapshotsCopyTheServersValuesExactly) {
  Harness h;
  // A default outcome is still a present one, so it must not come back as absent; the next session
  // has none and must stay that way.
  h.api.session = SessionDto{.status = "ended", .storyOutcome = StoryOutcomeDto{}};
  EXPECT_EQ(h.run(h.transport.sessionSnapshot("s1")), (SessionSnapshot{"ended", StoryOutcomeDto{}}));
  h.api.session = SessionDto{.status = "active"};
  EXPECT_EQ(h.run(h.transport.sessionSnapshot("s1")), (SessionSnapshot{"active", std::nullopt}));

  const PlaybackCheckpointDto checkpoint{.assistantMessageId = "a7", .cueId = "b2:0", .cueIndex = 3, .revision = 11};
  // The checkpoint revision is 2^53 + 1, which a double cannot hold: a detour through one would
  // give 9007199254740992 and fail the comparison. The snapshot revision is text, so its leading
  // zeros must survive too.
  h.api.snapshot = PlayerSnapshotDto{
      .session = {.status = "paused"},
      .messages = {MessageDto{.messageId = "m1", .role = "user"}, MessageDto{.messageId = "m2", .role = "assistant"}},
      .total = 40,
      .turnHead = "h40",
      .latestAssistantMessageId = "a7",
      .playbackCheckpoint = checkpoint,
      .playbackCheckpointRevision = 9007199254740993,
      .snapshotRevision = "rev-00042",
  };
  const auto snapshot = h.run(h.transport.playerSnapshot("s1"));
  // Stops the test here if the snapshot is absent, since the next check dereferences it.
  ASSERT_TRUE(snapshot);
  // Compares the whole record, so a field that was dropped or left at its default fails. The
  // messages, the total and the turn head are expected together as one page.
  EXPECT_EQ(*snapshot, (CoherentPlayerSnapshot{
                           .session = {"paused", std::nullopt},
                           .messages = {h.api.snapshot.messages, 40, "h40"},
                           .revision = "rev-00042",
                           .latestAssistantMessageId = "a7",
                           .playbackCheckpoint = checkpoint,
                           .playbackCheckpointRevision = 9007199254740993,
                       }));
}

TEST(LiveSessionTransport, FailuresReachTheCallerAndAbsentPartsStayAbsent) {
  Harness h;
  h.api.refusePause = true;
  // The exception has to come out of running the task, not be swallowed or turned into an empty
  // answer.
  EXPECT_THROW(h.run(h.transport.pause("s1")), core::network::ApiException);

  // The canned answer has no progress yet, and that must arrive as an absent value and not as a
  // record of zeros.
  EXPECT_EQ(h.run(h.transport.progress("s1")), std::nullopt);
  h.api.progressAnswer.progress = ProgressDto{.percentage = 12.5};
  EXPECT_EQ(h.run(h.transport.progress("s1")), h.api.progressAnswer.progress);
  h.api.rulesAnswer.rulesPanel.worldTitle = "House rules";
  EXPECT_EQ(h.run(h.transport.rulesPanel("s1")), h.api.rulesAnswer.rulesPanel);
}

TEST(LiveSessionTransport, StreamedUpdatesArriveAtOnceAndInTheOutboxsOrder) {
  Harness h;
  // Both fragments belong to the same block, and the second repeats the first's text and carries
  // on, so the listener must receive each as it was sent, neither joined nor trimmed.
  const auto fragment = [](std::string text) {
    return core::network::TurnStreamDelta{.blockIndex = 0, .blockId = "b1", .text = std::move(text)};
  };
  const JsonObject manifest(platform::json::parseJson(R"({"scene_id":"s"})"));
  std::vector<TurnStreamUpdate> seen;
  std::vector<std::size_t> seenAt;  // how many callbacks the outbox had made when each update arrived
  std::size_t callbacks = 0;
  // The counter goes up before each callback, so an update delivered during the first one is
  // recorded as 1. Updates held back until the stream ended would all be recorded as 5.
  h.outbox.script = [&](const auto& onAttempt, const auto& onDelta, const auto& onManifest) {
    ++callbacks, onAttempt("r-1");
    ++callbacks, onDelta(fragment("The rain"));
    ++callbacks, onManifest(manifest);
    // The same request id starts a second attempt, and it must be reported again and not merged
    // with the first.
    ++callbacks, onAttempt("r-1");
    ++callbacks, onDelta(fragment("The rain falls."));
  };
  const TurnStreamListener listener = [&](const TurnStreamUpdate& u) {
    seen.push_back(u);
    seenAt.push_back(callbacks);
  };
  // Says yes to exactly the turn head that the fake outbox offers.
  const EarlierAnswerCheck earlier = [](const TurnResultDto& r) { return r.turnHead == "earlier"; };
  const auto result =
      h.run(held(h.transport.submitStreaming("s1", "Wait.", std::nullopt, std::nullopt, listener, earlier)));

  EXPECT_EQ(seen, (std::vector<TurnStreamUpdate>{
                      TurnStreamUpdate::AttemptStarted{"r-1"}, TurnStreamUpdate::Delta{fragment("The rain")},
                      TurnStreamUpdate::VisualManifest{manifest}, TurnStreamUpdate::AttemptStarted{"r-1"},
                      TurnStreamUpdate::Delta{fragment("The rain falls.")}}));
  EXPECT_EQ(seenAt, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(result, TurnResult(TurnResult::Failure{AppError::Api{"SESSION_TURN_STALE", "Stale", 409, false}}));
  // One streaming call and one accepted check: the callbacks themselves leave nothing in the log.
  EXPECT_EQ(h.log, (std::vector<std::string>{"submitStreaming(s1, 'Wait.', null, null)", "earlier answer"}));
}

}  // namespace
}  // namespace talvora::feature::session
