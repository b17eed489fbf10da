// The session loader, driven through the controller's load and foreground reconcile over
// the scripted fake transport: its steps in order, its failure matrix, unchanged
// detection, the replay of parked turns and cancellation.

#include "feature/session/engine/session_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/model/scene_contract_exception.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/job.hpp"
#include "platform/async/time.hpp"
#include "tests/feature/session/engine_fixture.hpp"

namespace talvora::feature::session {
namespace {

using Probe = SessionPlayerControllerProbe;
using core::model::MessageDto;
using platform::async::Task;
using testing::Engine;
using testing::FakeSessionTransport;
using testing::sceneMessage;
using testing::userMessage;
using Call = FakeSessionTransport::Call;

// Gives the entry keys in transcript order. Two loads of one page have equal texts, so the keys
// are what tells a rebuilt transcript from one left alone.
std::vector<std::string> keysOf(const SessionUiState& s) {
  std::vector<std::string> keys;
  for (const auto& e : s.transcript.entries) keys.push_back(e.key());
  return keys;
}

// Tests the kind of an entry without reading it: the entry is a variant, and holds_alternative
// answers false for another kind where std::get would throw.
template <class Entry>
bool is(const TranscriptEntry& e) {
  return std::holds_alternative<Entry>(e);
}

TEST(SessionLoader, ASuccessfulLoadRunsItsStepsInOrderAndPublishesEachStage) {
  Engine e;
  e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "The door opens.")});
  // This answer carries the assistant message id "a-2" and the turn head "head-2", which the last
  // two checks read back once the load has applied it.
  e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("The hall is dark.")})};
  e.transport->recapAnswer = core::model::RecapDto{.recap = {.content = "So far, a door."}};
  e.transport->worldClockAnswer = core::model::WorldClockDto{};

  // What the state says at each call: "loading status entries offline".
  std::vector<std::string> log;
  // The hook runs while a call is being made, so the state it reads is what a player would see at
  // that moment. A stage published too late or too early changes a log line, even when the final
  // state comes out right.
  e.transport->before = [&](const Call& call) -> Task<void> {
    const SessionUiState s = e.state();
    // A line joins the call, the loading flag, the status or "-", the entry count and the size of
    // the saved page. Before the page is published that gives "playerSnapshot loading - 0
    // saved=0".
    log.push_back(call.member + " " + (s.lifecycle.loading ? "loading" : "loaded") + " " +
                  s.lifecycle.sessionStatus.value_or("-") + " " + std::to_string(s.transcript.entries.size()) +
                  " saved=" + std::to_string(e.store->saved["sess-1"].size()));
    // Without a co_return the lambda would be an ordinary function with no Task to return. It lets
    // the hooked call go on to its scripted answer.
    co_return;
  };
  e.loop.run(e.controller.load());

  // The entry count goes from 2 to 3 between "replayPending" and "recap", because the replayed
  // scene is added to the two stored messages. The saved count stays 2: the replayed turn is not
  // written into the kept page. The whole list is compared, so an extra or missing call fails as
  // well.
  const std::vector<std::string> expected = {
      "playerSnapshot loading - 0 saved=0",       // steps 1-3
      "synchronizeTurnHead loading - 0 saved=0",  // step 5, before the status is published
      "replayPending loaded active 2 saved=2",    // steps 7-14 done, the page kept
      "recap loaded active 3 saved=2",            // step 16, after the replayed turn
      "progress loaded active 3 saved=2",        "offlineEvents loaded active 3 saved=2",
      "worldClock loaded active 3 saved=2",  // right after the catch-up drain
      "travel loaded active 3 saved=2",
  };
  EXPECT_EQ(log, expected);
  // Index 1 is the synchronizeTurnHead call, as the log above shows, and its second argument is
  // the head that came with the served page.
  EXPECT_EQ(e.transport->calls[1].args, (std::vector<std::string>{"sess-1", "head-1"}));
  const SessionUiState s = e.state();
  EXPECT_EQ(s.transcript.recap, "So far, a door.");
  EXPECT_TRUE(s.progression.worldClock);
  EXPECT_EQ(Probe::checkpoint(e.controller).latestAssistantMessageId(), "a-2");  // the replayed turn's
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "head-2");
}

TEST(SessionLoader, WithoutAPlayerSnapshotBothHalvesAreReadAndNoCheckpointIsReconciled) {
  Engine e;
  // The status and the page are set separately here instead of through serve, so the player
  // snapshot has nothing to give and the loader falls back to reading the session and its messages
  // one by one.
  e.transport->snapshot.status = "paused";
  e.transport->page.messages = {sceneMessage("a-1", "Rain.")};
  e.transport->page.turnHead = "head-9";
  // A successful answer is waiting, so a replay that did run would add a second scene. The count
  // of one entry at the end rules that out along with the count of replay calls.
  e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("never")})};
  e.loop.run(e.controller.load());

  const auto members = e.transport->members();
  // The comparison covers the first four calls, up to the head synchronisation. What follows
  // depends on the status and is checked by count.
  const std::vector<std::string> firstFour(members.begin(), members.begin() + 4);
  EXPECT_EQ(firstFour,
            (std::vector<std::string>{"playerSnapshot", "sessionSnapshot", "messages", "synchronizeTurnHead"}));
  EXPECT_EQ(e.transport->count("replayPending"), 0U);  // paused: nothing is replayed
  EXPECT_EQ(e.state().lifecycle.sessionStatus, "paused");
  EXPECT_EQ(Probe::checkpoint(e.controller).latestAssistantMessageId(), std::nullopt);
  EXPECT_EQ(e.state().transcript.entries.size(), 1U);
}

TEST(SessionLoader, UnchangedOnlyWhenTheHeadWasKnownAndDidNotMove) {
  Engine e;
  // The page comes without a turn head, so two loads in a row both see an absent head. That is the
  // case where a first load could be taken for an unchanged one.
  e.serve({sceneMessage("a-1", "Fog.")}, std::nullopt);
  // A new controller is loading: its first reconcile is skipped.
  EXPECT_EQ(e.loop.run(e.controller.reconcileForeground()), ForegroundReconcileResult::SKIPPED);
  // A skipped reconcile returns before it reaches the transport, so the counts of 2 further down
  // belong to the first load and the unchanged reconcile.
  EXPECT_TRUE(e.transport->calls.empty());
  // Its first load never counts as unchanged, even with both heads absent.
  e.loop.run(e.controller.load());
  const SessionUiState first = e.state();

  // Something else moves the stage meanwhile; an unchanged load leaves it be.
  e.controller.nextStoryCue();
  const SessionUiState moved = e.state();
  // The head is now known to be absent and is absent again, so the transcript and the playback are
  // kept. A rebuild would put the playback back to its loaded position and undo the cue moved
  // above.
  EXPECT_EQ(e.loop.run(e.controller.reconcileForeground()), ForegroundReconcileResult::UNCHANGED);
  EXPECT_EQ(e.state().transcript, moved.transcript);
  EXPECT_EQ(e.state().playback, moved.playback);
  EXPECT_EQ(e.transport->count("replayPending"), 2U);  // replay and supplements still run
  EXPECT_EQ(e.transport->count("progress"), 2U);

  // A replayed turn that is applied makes it an update.
  e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("A gull cries.")})};
  e.serve({sceneMessage("a-1", "Fog.")}, "head-2");  // the applied turn's head
  EXPECT_EQ(e.loop.run(e.controller.reconcileForeground()), ForegroundReconcileResult::UPDATED);

  // A plain load rebuilds with fresh keys.
  e.transport->pending.clear();
  e.loop.run(e.controller.load());
  // The page still holds the one "Fog." message, so its text could not show a rebuild. The
  // controller's key counter runs on from load to load, which gives the rebuilt entry a new key.
  EXPECT_NE(keysOf(e.state()), keysOf(first));
}

TEST(SessionLoader, AReplayedTurnAlreadyInThePageIsNotAppliedAgain) {
  struct Case {
    std::string message;
    bool applied;
  };
  // The rows fix the order in which ids are read: "message_id", then "_id", then "id". An empty,
  // null or non-string value is passed over and the next name is tried. In the fifth row both
  // earlier ids are empty, so "u-7" decides, and it matches the user message of the page.
  const std::vector<Case> cases = {
      {R"({"message_id":"a-1"})", false},
      {R"({"_id":"a-1"})", false},
      {R"({"message_id":"","_id":"a-1"})", false},  // an empty id names nothing: "_id" is read
      {R"({"message_id":null,"_id":"a-1"})", false},
      {R"({"message_id":"","_id":"","id":"u-7"})", false},
      {R"({"message_id":{"x":1},"_id":"a-1"})", false},
      {R"({"message_id":"a-99","_id":"a-1"})", true},  // the first id present decides
      {R"({"role":"user"})", true},
      {"", true},  // no message object at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new engine for each row keeps the entry count free of scenes applied in an earlier row.
    Engine e;
    MessageDto known = sceneMessage("", "Fog.");
    known.id = "a-1";  // known by its record id
    e.serve({known, userMessage("u-7", "Hi")});
    core::model::TurnResultDto replayed = testing::answer("The gull again.");
    if (!c.message.empty()) replayed.message = testing::jsonObject(c.message);
    // The failed result comes first to show that it adds nothing to the transcript and does not
    // keep the success behind it from being looked at.
    e.transport->pending = {TurnResult(TurnResult::Failure{AppError::Network{}}),
                            TurnResult(TurnResult::Success{replayed})};
    e.loop.run(e.controller.load());
    // The page gives two entries. A turn that is applied adds its scene and makes three; one whose
    // id is already in the page leaves two.
    EXPECT_EQ(e.state().transcript.entries.size(), c.applied ? 3U : 2U);
  }
}

// Builds a parked row the way the outbox would hold it. Callers fill one of content, choice id and
// action, and that decides which words, if any, the replay shows for the turn. The expected head
// is the same in each row.
core::model::TurnRequestDto storedTurn(std::string requestId, std::optional<std::string> content,
                                       std::optional<std::string> choiceId = std::nullopt,
                                       std::optional<core::model::TurnActionDto> action = std::nullopt) {
  return {.content = std::move(content),
          .choiceId = std::move(choiceId),
          .requestId = std::move(requestId),
          .expectedTurnHead = "head-1",
          .action = std::move(action)};
}

// Flattens the transcript into lines such as "user:Hello", so that order and wording are compared
// in one step and keys are left out. A scene stands for the text of its first block, and at(0)
// throws if it has none. System entries are not listed.
std::vector<std::string> transcriptOf(const SessionUiState& s) {
  std::vector<std::string> lines;
  for (const auto& entry : s.transcript.entries) {
    if (const auto* u = std::get_if<TranscriptEntry::User>(&entry)) lines.push_back("user:" + u->text);
    if (const auto* scene = std::get_if<TranscriptEntry::Scene>(&entry)) {
      lines.push_back("scene:" + scene->scene.blocks.at(0).text);
    }
    if (is<TranscriptEntry::PassiveContinue>(entry)) lines.push_back("continue");
  }
  return lines;
}

// A turn the load sends again enters the transcript as a live one does: the player's own
// words (a choice by its text), then the scene; a travel has no words.
TEST(SessionLoader, AReplayedTurnShowsThePlayersInputBeforeItsScene) {
  Engine e;
  MessageDto beat = sceneMessage("a-1", "Two roads.");
  // The parked row for this choice holds the id "c1" and no text. The words "Go left" can be found
  // only in the choices of the stored beat, so the loader has to look them up there.
  beat.choiceMeta = core::model::ChoiceMetaDto{.choices = {{"c1", "", "Go left", "", std::nullopt}}};
  e.serve({userMessage("u-1", "Hello"), beat});
  // Four rows meet four results, so each result is paired with the row at the same place. They
  // cover a choice, a travel, typed words and an "observe", which appears as a continue entry.
  e.transport->parked = {
      storedTurn("r-1", std::nullopt, "c1"),
      storedTurn("r-2", std::nullopt, std::nullopt, core::model::TurnActionDto{.verb = "move", .toLocationId = "quay"}),
      storedTurn("r-3", "I wait."),
      storedTurn("r-4", std::nullopt, std::nullopt, core::model::TurnActionDto{.verb = "observe"}),
  };
  e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("Left it is.", "h-2")}),
                          TurnResult(TurnResult::Success{testing::answer("The quay.", "h-3")}),
                          TurnResult(TurnResult::Success{testing::answer("Waiting.", "h-4")}),
                          TurnResult(TurnResult::Success{testing::answer("Time passes.", "h-5")})};
  e.loop.run(e.controller.load());

  const SessionUiState s = e.state();
  // Two entries come from the page. The four turns add four scenes and three inputs, since the
  // move to "quay" has no words, which makes nine lines.
  EXPECT_EQ(transcriptOf(s), (std::vector<std::string>{"user:Hello", "scene:Two roads.", "user:Go left",
                                                       "scene:Left it is.", "scene:The quay.", "user:I wait.",
                                                       "scene:Waiting.", "continue", "scene:Time passes."}));
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_FALSE(s.interaction.pendingRetry);
  // The turns are applied in order, and the head kept is that of the last one, "h-5", from which
  // the next turn must go on.
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "h-5");
}

// A parked turn whose replay fails again stays in sight as a parked turn, so that Retry
// sends it before anything newer can be sent.
TEST(SessionLoader, ATurnStillParkedAfterTheLoadIsShownParkedUntilRetried) {
  // The replay can fail in two ways: it runs and answers with a failed result, or the call itself
  // throws. The player has to end up in the same place after both.
  for (const bool replayRuns : {true, false}) {
    SCOPED_TRACE(replayRuns);
    Engine e;
    e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "A door.")});
    e.transport->parked = {storedTurn("r-1", "I knock.")};
    if (replayRuns) {
      e.transport->pending = {TurnResult(TurnResult::Failure{testing::apiError("BUSY", 503)})};
    } else {
      // Throwing at "replayPending" alone lets the page load normally, so the load succeeds and
      // the parked turn is all that is left open.
      e.transport->before = [](const Call& call) -> Task<void> {
        if (call.member == "replayPending") throw std::runtime_error("cut");
        co_return;
      };
    }
    e.loop.run(e.controller.load());

    SessionUiState s = e.state();
    // The words of the parked turn are shown after the page although no scene answers them yet.
    EXPECT_EQ(transcriptOf(s), (std::vector<std::string>{"user:Hello", "scene:A door.", "user:I knock."}));
    EXPECT_TRUE(s.interaction.turnInFlight);
    EXPECT_TRUE(s.interaction.pendingRetry);
    ASSERT_TRUE(s.lifecycle.error);
    // The error tells the two ways apart: the 503 result is kept as an API error, while the thrown
    // exception becomes an error of another kind.
    EXPECT_EQ(s.lifecycle.error->api() != nullptr, replayRuns);
    // The refusal has to happen before the transport is reached. If the newer turn were submitted,
    // it would overtake the parked one, hence the check for zero submissions.
    EXPECT_FALSE(e.loop.run(e.controller.send("Something newer.")));
    EXPECT_EQ(e.transport->count("submitStreaming"), 0U);

    // The throwing hook has to go before the retry, because the retry uses the replay call too.
    e.transport->before = nullptr;
    e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("It opens.")})};
    EXPECT_TRUE(e.loop.run(e.controller.retryPending()));
    s = e.state();
    EXPECT_EQ(transcriptOf(s),
              (std::vector<std::string>{"user:Hello", "scene:A door.", "user:I knock.", "scene:It opens."}));
    EXPECT_FALSE(s.interaction.turnInFlight);
    EXPECT_FALSE(s.interaction.pendingRetry);
  }
}

// A load whose replay resolves the parked turn (played now, or found in the page) leaves
// nothing in flight and nothing to retry: the player can send at once.
TEST(SessionLoader, ALoadThatResolvesTheParkedTurnLeavesTheTurnsFree) {
  struct Case {
    std::string name;
    bool refusedMeanwhile;  // a new turn was refused while the turn was parked
    bool inThePage;         // the server had played it: the page shows it
  };
  const std::vector<Case> cases = {
      {"answered by the replay", false, false},
      {"answered by the replay after a refused turn", true, false},
      {"already in the page", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "A door.")});
    e.transport->parked = {storedTurn("r-1", "I knock.")};
    // The first load fails its replay on purpose, to begin from a turn that is shown as parked.
    // The ASSERT below stops the test if that start was not reached.
    e.transport->pending = {TurnResult(TurnResult::Failure{testing::apiError("BUSY", 503)})};
    e.loop.run(e.controller.load());
    ASSERT_TRUE(e.state().interaction.pendingRetry);
    if (c.refusedMeanwhile) {
      // The refused words must leave nothing behind: no entry in the transcript compared below,
      // and no retry waiting after the second load.
      EXPECT_FALSE(e.loop.run(e.controller.send("Something newer.")));
    }

    core::model::TurnResultDto replayed = testing::answer("It opens.", "head-2");
    // The id names the player's message of the parked turn. When the page holds "u-2", the result
    // is recognised as already shown and is not applied; when it does not, the result adds the
    // scene itself.
    replayed.message = testing::jsonObject(R"({"message_id":"u-2"})");
    if (c.inThePage) {
      e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "A door."), userMessage("u-2", "I knock."),
               sceneMessage("a-2", "It opens.")},
              "head-2");
    }
    e.transport->pending = {TurnResult(TurnResult::Success{replayed})};
    e.loop.run(e.controller.load());

    const SessionUiState s = e.state();
    // The three rows reach the same four lines by different ways. In the last one the words and
    // the scene come from the page, and showing the replay or the parked words as well would
    // double them.
    EXPECT_EQ(transcriptOf(s),
              (std::vector<std::string>{"user:Hello", "scene:A door.", "user:I knock.", "scene:It opens."}));
    EXPECT_FALSE(s.interaction.turnInFlight);
    EXPECT_FALSE(s.interaction.pendingRetry);
    e.loop.run(e.controller.send("I go in."));
    // The count is 1 in the second row too, since the turn refused earlier did not get as far as a
    // submission.
    EXPECT_EQ(e.transport->count("submitStreaming"), 1U);  // not refused
  }
}

// A load's replay that confirms the first of two parked turns shows it as played, then the
// second one's words once, still parked.
TEST(SessionLoader, AReplayThatConfirmsOneParkedTurnShowsItAndKeepsTheOtherParked) {
  Engine e;
  e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "A door.")});
  e.transport->parked = {storedTurn("r-1", "I knock."), storedTurn("r-2", "I wait.")};
  // The results stand in row order: "r-1" is played and "r-2" is refused with a 503. The first
  // gets its words and its scene, the second its words alone.
  e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("It opens.", "head-2")}),
                          TurnResult(TurnResult::Failure{testing::apiError("BUSY", 503)})};
  e.loop.run(e.controller.load());

  const SessionUiState s = e.state();
  EXPECT_EQ(transcriptOf(s), (std::vector<std::string>{"user:Hello", "scene:A door.", "user:I knock.",
                                                       "scene:It opens.", "user:I wait."}));
  // One open turn is enough to keep both flags set, even though the turn before it has been
  // played.
  EXPECT_TRUE(s.interaction.turnInFlight);
  EXPECT_TRUE(s.interaction.pendingRetry);
}

// The replay answers fewer rows than the loader read (a background flush confirmed one in
// between): results cannot be paired with rows, so no turn's words come before another
// turn's scene.
TEST(SessionLoader, AReplayWithFewerResultsThanRowsReadPutsNoWordsBeforeAScene) {
  Engine e;
  e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "A door.")});
  e.transport->parked = {storedTurn("r-1", "I knock."), storedTurn("r-2", "I wait.")};
  e.transport->before = [&e](const Call& call) -> Task<void> {
    if (call.member == "replayPending") e.transport->parked = {storedTurn("r-2", "I wait.")};
    co_return;
  };
  e.transport->pending = {TurnResult(TurnResult::Success{testing::answer("Time passes.", "head-3")})};
  e.loop.run(e.controller.load());

  const SessionUiState s = e.state();
  EXPECT_EQ(transcriptOf(s), (std::vector<std::string>{"user:Hello", "scene:A door.", "scene:Time passes."}));
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_FALSE(s.interaction.pendingRetry);
}

TEST(SessionLoader, StoredMessagesBecomeEntriesByTheFirstRuleThatMatches) {
  Engine e;
  // The message type is looked at before the role. The first row has the role "assistant" but the
  // type "user_input" and becomes the player's words; the second has the role "user" and becomes a
  // continue entry. An unknown type with an unknown role falls through to a system entry that
  // keeps its content.
  std::vector<MessageDto> page = {
      MessageDto{.messageId = "1", .role = "assistant", .content = "typed", .messageType = "user_input"},
      MessageDto{.messageId = "2", .role = "user", .content = "x", .messageType = "passive_continue"},
      MessageDto{.messageId = "3", .role = "system", .content = "Saved."},
      MessageDto{.messageId = "4", .role = "narrator", .content = "odd", .messageType = "note"},
      sceneMessage("5", "Waves."),
  };
  e.serve(page);
  e.loop.run(e.controller.load());
  const auto& entries = e.state().transcript.entries.items();
  ASSERT_EQ(entries.size(), 5U);
  // The keys "e0" to "e3" follow the page order, since a new controller numbers its entries from
  // zero.
  EXPECT_EQ(entries[0], TranscriptEntry(TranscriptEntry::User{"e0", "typed"}));
  EXPECT_EQ(entries[1], TranscriptEntry(TranscriptEntry::PassiveContinue{"e1"}));
  EXPECT_EQ(entries[2], TranscriptEntry(TranscriptEntry::System{"e2", "Saved."}));
  EXPECT_EQ(entries[3], TranscriptEntry(TranscriptEntry::System{"e3", "odd"}));
  EXPECT_TRUE(is<TranscriptEntry::Scene>(entries[4]));
}

TEST(SessionLoader, TheLatestBeatSetsChoicesStageAndPlayback) {
  Engine e;
  MessageDto beat = sceneMessage("a-1", "Two roads.");
  // The choices are empty while freeform input is forbidden, which would leave the player no way
  // to answer, so the load allows freeform input regardless. The question is only white space and
  // counts as absent; the hint has text and is kept.
  beat.choiceMeta =
      core::model::ChoiceMetaDto{.choices = {}, .allowFreeform = false, .question = " \t", .hint = "Pick"};
  // A user message follows the beat, so the latest beat is not the last message of the page. The
  // loader has to search back for it.
  e.serve({beat, userMessage("u-2", "later words")});
  // The version is read before the load because the step matters here and not the number: the load
  // must raise it by exactly one, with the other audio fields left at their defaults.
  const std::int32_t audioVersion = e.state().media.turnAudio.version;
  e.loop.run(e.controller.load());
  const SessionUiState s = e.state();
  EXPECT_TRUE(s.interaction.choiceAllowFreeform);  // no choices: freeform anyway
  EXPECT_EQ(s.interaction.choiceQuestion, std::nullopt);
  EXPECT_EQ(s.interaction.choiceHint, "Pick");
  EXPECT_EQ(s.media.scene.get(), CinematicScene{});
  EXPECT_EQ(s.media.turnAudio, TurnAudio{.version = audioVersion + 1});
  // Already told: loaded complete, not fresh.
  EXPECT_EQ(s.playback, StoryPlaybackReducer::reduce(
                            StoryPlaybackState{}, StoryPlaybackAction::Load{testing::sceneOf("Two roads."), 0, false}));
  EXPECT_FALSE(s.lifecycle.loading);
}

TEST(SessionLoader, CompletedIsStickyAndCarriesTheOutcome) {
  Engine e;
  // The story is marked complete by this first load. The second reports "active", and the flag has
  // to survive it while the session status follows the newer answer.
  e.serve({sceneMessage("a-1", "The end.")}, "head-1", "completed");
  e.loop.run(e.controller.load());
  EXPECT_TRUE(e.state().progression.storyComplete);
  e.serve({sceneMessage("a-1", "The end.")}, "head-1", "active");
  e.loop.run(e.controller.load());
  EXPECT_TRUE(e.state().progression.storyComplete);
  EXPECT_EQ(e.state().lifecycle.sessionStatus, "active");
}

TEST(SessionLoader, AnEmptyPageOpensTheStory) {
  Engine e;
  e.serve({}, std::nullopt);
  // An empty page makes the loader ask for the opening. Its head and message id then take the
  // place that the latest stored message would have had.
  e.transport->intro = core::model::IntroDto{
      .scene = testing::sceneOf("Once.", true), .ready = true, .turnHead = "head-0", .assistantMessageId = "a-0"};
  e.loop.run(e.controller.load());
  const SessionUiState s = e.state();
  ASSERT_EQ(s.transcript.entries.size(), 1U);
  EXPECT_TRUE(is<TranscriptEntry::Scene>(s.transcript.entries[0]));
  EXPECT_TRUE(s.interaction.canContinue);
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "head-0");
  EXPECT_EQ(Probe::checkpoint(e.controller).latestAssistantMessageId(), "a-0");
  EXPECT_EQ(e.transport->count("recap"), 0U);  // no transcript: no recap
  // One call synchronises the head of the page, as in other loads, and the second synchronises
  // "head-0" from the opening.
  EXPECT_EQ(e.transport->count("synchronizeTurnHead"), 2U);
}

// The failure matrix: what the player sees after each kind of failed load.
TEST(SessionLoader, EachFailureEndsInItsOwnState) {
  enum class Kind { None, Api, Network, Unknown };
  // A row names the expected end state after one load. loadFailed and offline exclude each other:
  // either nothing can be shown, or the cached transcript is shown in its place. The two rows that
  // end in UPDATED have neither.
  struct Case {
    std::string name;
    std::function<void(Engine&)> setup;
    ForegroundReconcileResult result;
    bool loadFailed, refused, offline;
    Kind error;
    std::size_t entries;  // shown afterwards
    int clears;
  };
  // Two messages are saved, which is why the rows that fall back to the cache expect two entries.
  const auto cached = [](Engine& e) {
    e.store->saved["sess-1"] = {userMessage("u-1", "Hi"), sceneMessage("a-1", "Cached scene.")};
  };
  // Builds a hook that fails the first call of a load. The thrower is captured by value because
  // the hook stays in the transport after the setup function has returned.
  const auto failWith = [](std::function<void()> thrower) {
    return [thrower](const Call& call) -> Task<void> {
      if (call.member == "playerSnapshot") thrower();
      co_return;
    };
  };
  const auto http = [](int status) {
    return [status] { throw core::network::ApiException("HTTP", "failed", status); };
  };
  const auto network = [] { throw std::runtime_error("connection reset"); };
  // Three groups show in the rows. A 404 or 410 refuses the session and deletes the cache. A 503
  // or a broken connection shows the cache if it can be read. A contract failure, such as an
  // unknown status or a beat without a scene, fails the load without going to the cache.
  const std::vector<Case> cases = {
      {"no status, cached", cached,  // the split read of a session without status
       ForegroundReconcileResult::FAILED, false, false, true, Kind::None, 2, 0},
      {"unknown status, nothing cached", [](Engine& e) { e.serve({sceneMessage("a-1", "x")}, "h", "archived"); },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Unknown, 0, 0},
      {"opening not ready",
       [&](Engine& e) {
         // A readable cache is put in place and still no entry is expected: an opening that is not
         // ready is an answer from the server, not an absent connection, and does not lead to the
         // offline view.
         cached(e);
         e.serve({});
         e.transport->intro = core::model::IntroDto{.ready = false, .turnHead = "head-0"};
       },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Unknown, 0, 0},
      {"ready opening without scene",
       [](Engine& e) {
         e.serve({});
         e.transport->intro = core::model::IntroDto{.ready = true};
       },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Unknown, 0, 0},
      {"stored beat without scene",
       [](Engine& e) { e.serve({MessageDto{.messageId = "a-1", .role = "assistant", .messageType = "scene"}}); },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Unknown, 0, 0},
      {"404 refuses and deletes the cache",
       [&](Engine& e) {
         cached(e);
         e.transport->before = failWith(http(404));
       },
       ForegroundReconcileResult::FAILED, true, true, false, Kind::Api, 0, 1},
      {"410 refuses", [&](Engine& e) { e.transport->before = failWith(http(410)); }, ForegroundReconcileResult::FAILED,
       true, true, false, Kind::Api, 0, 1},
      {"503 with cache",
       [&](Engine& e) {
         cached(e);
         // With a cache, the 503 shows the transcript offline and keeps its API error. The
         // transport failure below sets the offline flag and leaves the error empty.
         e.transport->before = failWith(http(503));
       },
       ForegroundReconcileResult::FAILED, false, false, true, Kind::Api, 2, 0},
      {"503 without cache", [&](Engine& e) { e.transport->before = failWith(http(503)); },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Api, 0, 0},
      {"transport failure with cache",
       [&](Engine& e) {
         cached(e);
         e.transport->before = failWith(network);
       },
       ForegroundReconcileResult::FAILED, false, false, true, Kind::None, 2, 0},
      {"transport failure, nothing cached", [&](Engine& e) { e.transport->before = failWith(network); },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Network, 0, 0},
      {"transport failure, unreadable cache",
       [&](Engine& e) {
         cached(e);
         // Reads fail although two messages are saved, so the outcome is that of an empty cache:
         // the network error is shown. The cache is not cleared, unlike the broken one in the next
         // case.
         e.store->failReads = true;
         e.transport->before = failWith(network);
       },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Network, 0, 0},
      {"transport failure, broken cache",
       [&](Engine& e) {
         // This message can be read but not turned into an entry. The load then fails with an
         // unknown error in place of the network one, and the cache is cleared once so that the
         // next load does not meet it again.
         e.store->saved["sess-1"] = {MessageDto{.messageId = "a-1", .role = "assistant"}};
         e.transport->before = failWith(network);
       },
       ForegroundReconcileResult::FAILED, true, false, false, Kind::Unknown, 0, 1},
      {"failed save goes on",
       [](Engine& e) {
         e.serve({sceneMessage("a-1", "x")});
         // Keeping the page is a side step: a failed save leaves the loaded transcript, the result
         // and the error untouched.
         e.store->failSaves = true;
       },
       ForegroundReconcileResult::UPDATED, false, false, false, Kind::None, 1, 0},
      {"failed replay applies nothing",
       [](Engine& e) {
         e.serve({sceneMessage("a-1", "x")});
         // No turn is parked here, so a replay that throws has nothing to show as open and sets no
         // error. With a parked row the same kind of failure does set one.
         e.transport->before = [](const Call& call) -> Task<void> {
           if (call.member == "replayPending") throw std::runtime_error("outbox unreadable");
           co_return;
         };
       },
       ForegroundReconcileResult::UPDATED, false, false, false, Kind::None, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    c.setup(e);
    // Runs a single load through the probe, which hands back the result that the row compares.
    const ForegroundReconcileResult result = e.loop.run(Probe::loadOnce(e.controller));
    const SessionUiState s = e.state();
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(s.lifecycle.loading);
    EXPECT_EQ(s.lifecycle.loadFailed, c.loadFailed);
    EXPECT_EQ(s.lifecycle.loadRefused, c.refused);
    EXPECT_EQ(s.lifecycle.offline, c.offline);
    EXPECT_EQ(s.transcript.entries.size(), c.entries);
    EXPECT_EQ(e.store->clears, c.clears);
    // The loader's own note of showing a cached transcript must agree with the offline flag in the
    // state, in the rows that succeed as well.
    EXPECT_EQ(Probe::loader(e.controller).cachedTranscriptShown(), c.offline);
    if (c.loadFailed) {
      EXPECT_EQ(s.lifecycle.loadError, s.lifecycle.error);
    }
    // The ASSERTs guard the pointer reads after them: error, network() and unknown() are checked
    // before the cause behind them is read. A failed one ends the whole test, so later rows are
    // not run.
    switch (c.error) {
      case Kind::None: EXPECT_EQ(s.lifecycle.error, std::nullopt); break;
      case Kind::Api: ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->api()); break;
      case Kind::Network:
        ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->network());
        EXPECT_TRUE(s.lifecycle.error->network()->cause);
        break;
      case Kind::Unknown:
        ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->unknown());
        EXPECT_TRUE(s.lifecycle.error->unknown()->cause);
        break;
    }
    if (c.offline) {
      // Saved messages say nothing about whether the session is active or paused, so the status
      // stays empty while the cached transcript is shown.
      EXPECT_EQ(s.lifecycle.sessionStatus, std::nullopt);
    }
  }
}

TEST(SessionLoader, TheOpeningHeadIsSynchronisedBeforeItsCheckFails) {
  Engine e;
  e.serve({});
  // The opening carries a head but is not ready. The head has to be kept even though the load then
  // fails.
  e.transport->intro = core::model::IntroDto{.ready = false, .turnHead = "head-0"};
  e.loop.run(e.controller.load());
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "head-0");
  ASSERT_TRUE(e.state().lifecycle.error);
  try {
    // The error keeps the original exception as its cause. Rethrowing it lets the catch clause
    // check its type; an exception of another type would leave the try block and fail the test.
    std::rethrow_exception(e.state().lifecycle.error->unknown()->cause);
  } catch (const core::model::SceneContractException& x) {
    EXPECT_STREQ(x.what(), "Opening response is not ready");
  }
}

// A load cancelled before it shows anything keeps loading, frees the lock and leaves no
// child task running.
TEST(SessionLoader, ACancelledLoadKeepsLoadingFreesTheLockAndLeavesNoChild) {
  Engine e;
  // The status is set without a player snapshot, which leads the load into the split read. There
  // the session and the messages are fetched as two child tasks at once, which gives the
  // cancellation two children to reach.
  e.transport->snapshot.status = "active";
  std::vector<std::string> ended;
  e.transport->before = [&](const Call& call) -> Task<void> {
    if (call.member != "sessionSnapshot" && call.member != "messages") co_return;
    try {
      // The loop runs on virtual time and runCurrent does not move the clock forward, so both
      // children stay in this wait until they are cancelled.
      co_await platform::async::delayMillis(60000);
    } catch (...) {
      ended.push_back(call.member + " cancelled");
      // The cancellation is noted and passed on. Swallowing it here would let the child go on to
      // its answer as if nothing had happened.
      throw;
    }
  };
  auto job = platform::async::launch(e.loop.executor(), e.controller.load());
  e.loop.runCurrent();
  // Makes sure the load is waiting inside the split read before it is cancelled; otherwise the
  // test could pass without a child having been started.
  ASSERT_EQ(e.transport->count("messages"), 1U);
  job.cancel();
  e.loop.runCurrent();
  EXPECT_TRUE(job.isCancelled());
  // The order in which the two children are cancelled is not part of what is tested, so the names
  // are sorted before they are compared.
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<std::string>{"messages cancelled", "sessionSnapshot cancelled"}));
  EXPECT_TRUE(e.state().lifecycle.loading);

  // The lock is free: the next load runs to its end.
  e.transport->before = nullptr;
  e.serve({sceneMessage("a-1", "x")});
  e.loop.run(e.controller.load());
  EXPECT_FALSE(e.state().lifecycle.loading);
}

}  // namespace
}  // namespace talvora::feature::session
