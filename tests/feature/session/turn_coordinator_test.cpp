// The turn coordinator through the controller: one table of turn outcomes with every
// interaction field, the transcript and the error; parkability; refusals and retries.

#include "feature/session/engine/turn_coordinator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/job.hpp"
#include "platform/async/time.hpp"
#include "tests/feature/session/engine_fixture.hpp"

namespace talvora::feature::session {
namespace {

using Probe = SessionPlayerControllerProbe;
using core::model::ChoiceDto;
using core::model::MessageDto;
using platform::async::Task;
using testing::answer;
using testing::apiError;
using testing::Engine;
using testing::sceneMessage;
using testing::userMessage;
using Call = testing::FakeSessionTransport::Call;

// Only the choice id and the text are filled, so choosing the first selects "c1" and echoes "Go
// left".
const std::vector<ChoiceDto> kChoices = {{"c1", "", "Go left", "", std::nullopt},
                                         {"c2", "", "Go right", "", std::nullopt}};

// An open session offering two choices, with its stream preview showing.
void openWithChoices(Engine& e) {
  // The choices hang on the last message. The two opening messages leave "e2" as the next
  // transcript key, which the expected keys below build on.
  MessageDto beat = sceneMessage("a-1", "Two roads.");
  beat.choiceMeta = core::model::ChoiceMetaDto{.choices = kChoices, .allowFreeform = true};
  e.open({userMessage("u-1", "Hello"), beat});
}

// The transport answers the turn with this result, after streaming one fragment.
void answerWith(Engine& e, TurnResult result) {
  // The result is captured by value because the handler runs after this function has returned, and
  // it answers every later submit until it is replaced. A coroutine lambda keeps its captures in
  // the lambda object, not in the coroutine frame, so that object has to outlive the turn.
  e.transport->onSubmit = [result](const Call&, const TurnStreamListener& onUpdate) -> Task<TurnResult> {
    // The fragment gives each outcome a preview to clear; without it the check for empty
    // provisional blocks would pass trivially.
    onUpdate(TurnStreamUpdate::AttemptStarted{});
    const core::network::TurnStreamDelta delta{.blockIndex = 0, .blockId = "b1", .text = "The "};
    onUpdate(TurnStreamUpdate::Delta{delta});
    co_return result;
  };
}

TEST(TurnCoordinator, EachOutcomeLeavesItsPhaseInTheState) {
  // One row describes the state after the turn. The choice count tells a turn that used up its
  // choices (0) from one that left them on offer (2), and the error names only the kind, not its
  // code.
  struct Expected {
    bool accepted;
    bool turnInFlight, pendingRetry;
    std::optional<std::string> selected;
    std::size_t choices;
    bool echoStays;
    bool sceneAppended;
    std::string error;  // "", "api", "network", "unknown"
    std::size_t reloads;
  };
  struct Case {
    std::string name;
    std::function<void(Engine&)> setup;
    Expected expected;
  };
  const auto failure = [](AppError error) { return TurnResult(TurnResult::Failure{std::move(error)}); };
  // Three end states recur. A sent turn clears the choices and adds a scene; a parked one stays in
  // flight with its selection and echo; a failed one takes the echo back and frees the selection.
  // The 503 with a stale code shows that parking goes before the reload.
  const std::vector<Case> cases = {
      {"sent",
       [](Engine& e) { answerWith(e, TurnResult(TurnResult::Success{answer("Left it is.")})); },
       {true, false, false, std::nullopt, 0, true, true, "", 0}},
      {"parked after 503",
       [&](Engine& e) { answerWith(e, failure(apiError("UPSTREAM", 503))); },
       {false, true, true, "c1", 2, true, false, "api", 0}},
      {"parked on a stale code that is retryable",
       [&](Engine& e) { answerWith(e, failure(apiError("SESSION_PAUSED", 503))); },
       {false, true, true, "c1", 2, true, false, "api", 0}},
      {"failed",
       [&](Engine& e) { answerWith(e, failure(apiError("VALIDATION_ERROR", 400))); },
       {false, false, false, std::nullopt, 2, false, false, "api", 0}},
      {"409 without retry fails",
       [&](Engine& e) { answerWith(e, failure(apiError("CONFLICT", 409, false))); },
       {false, false, false, std::nullopt, 2, false, false, "api", 0}},
      {"409 with retry parks",
       [&](Engine& e) { answerWith(e, failure(apiError("CONFLICT", 409, true))); },
       {false, true, true, "c1", 2, true, false, "api", 0}},
      {"not durable parks nothing",
       [&](Engine& e) {
         // A network error parks on a durable transport, so this flag alone turns the outcome into
         // a rollback.
         e.transport->durable = false;
         answerWith(e, failure(AppError::Network{}));
       },
       {false, false, false, std::nullopt, 2, false, false, "network", 0}},
      {"rolled back: an answer without scene",
       [](Engine& e) {
         // A success whose result is empty has no scene to show and ends like a failure, with an
         // unknown error.
         core::model::TurnResultDto empty;
         answerWith(e, TurnResult(TurnResult::Success{empty}));
       },
       {false, false, false, std::nullopt, 2, false, false, "unknown", 0}},
      {"stale with reload",
       [&](Engine& e) { answerWith(e, failure(apiError("SESSION_TURN_STALE", 409, false))); },
       // The reload rebuilt the choices; the error is shown again afterwards.
       {false, false, false, std::nullopt, 2, false, false, "api", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    openWithChoices(e);
    c.setup(e);
    const SessionUiState before = e.state();
    const bool accepted = e.loop.run(e.controller.choose(kChoices[0]));
    const SessionUiState s = e.state();
    const Expected& x = c.expected;
    EXPECT_EQ(accepted, x.accepted);
    EXPECT_EQ(s.interaction.turnInFlight, x.turnInFlight);
    EXPECT_EQ(s.interaction.pendingRetry, x.pendingRetry);
    EXPECT_EQ(s.interaction.selectedChoiceId, x.selected);
    EXPECT_EQ(s.interaction.choices.size(), x.choices);
    EXPECT_TRUE(s.transcript.provisionalSceneBlocks.empty());
    EXPECT_EQ(e.transport->count("playerSnapshot"), x.reloads);

    // The echo took the next key; the scene entry, when accepted, the one after.
    const auto& entries = s.transcript.entries.items();
    // The entry is matched by key and text together, so an echo that took another key would not be
    // found.
    const bool echoed = std::any_of(entries.begin(), entries.end(), [](const TranscriptEntry& t) {
      return t == TranscriptEntry(TranscriptEntry::User{"e2", "Go left"});
    });
    if (x.reloads == 0) {
      EXPECT_EQ(echoed, x.echoStays);
      // Starting from two entries, a sent turn ends with four (echo and scene), a parked one with
      // three and a failed one with two.
      EXPECT_EQ(entries.size(), before.transcript.entries.size() + (x.echoStays ? 1 : 0) + (x.sceneAppended ? 1 : 0));
    } else {
      EXPECT_FALSE(echoed);  // rebuilt with fresh keys
    }
    if (x.sceneAppended) {
      EXPECT_EQ(entries.back().key(), "e3");
    }

    const auto& error = s.lifecycle.error;
    if (x.error.empty()) {
      EXPECT_EQ(error, std::nullopt);
    }
    if (x.error == "api") {
      EXPECT_TRUE(error && error->api());
    }
    if (x.error == "network") {
      EXPECT_TRUE(error && error->network());
    }
    if (x.error == "unknown") {
      EXPECT_TRUE(error && error->unknown());
    }
    if (x.accepted) {  // refreshed after the turn
      EXPECT_EQ(e.transport->count("worldClock"), 1U);
    }
  }
}

TEST(TurnCoordinator, AStaleFailureWhoseReloadFailsKeepsTheReloadsError) {
  Engine e;
  openWithChoices(e);
  // The code marks the session's state as stale, so the failure leads to a reload, as
  // SESSION_TURN_STALE does in the table above.
  answerWith(e, TurnResult(TurnResult::Failure{apiError("SESSION_ENDED", 409)}));
  e.store->saved.clear();  // nothing to fall back on
  // Only the snapshot request fails, so the turn itself still gets its answer first. With the
  // saved copies cleared, the load has neither a server nor a cached transcript to show.
  e.transport->before = [](const Call& call) -> Task<void> {
    if (call.member == "playerSnapshot") throw std::runtime_error("gone");
    co_return;
  };
  EXPECT_FALSE(e.loop.run(e.controller.send("hello")));
  const SessionUiState s = e.state();
  EXPECT_TRUE(s.lifecycle.loadFailed);
  ASSERT_TRUE(s.lifecycle.error);
  // The turn failed with an API error and the reload with a plain exception, shown as a network
  // error, so the kind tells which of the two was kept.
  EXPECT_TRUE(s.lifecycle.error->network());  // the reload's, not the turn's
}

TEST(TurnCoordinator, ACancelledSendIsParkedOnADurableTransportAndTheCancellationPropagates) {
  for (const bool durable : {true, false}) {
    SCOPED_TRACE(durable);
    Engine e;
    openWithChoices(e);
    e.transport->durable = durable;
    e.transport->onSubmit = [](const Call&, const TurnStreamListener&) -> Task<TurnResult> {
      // The loop runs on virtual time and the test never advances it, so the submit stays
      // suspended here until the job is cancelled.
      co_await platform::async::delayMillis(60000);
      co_return TurnResult(TurnResult::Failure{AppError::Network{}});
    };
    // The wrapper drops the result of choose to get a Task<void>. It is a named local because its
    // capture lives in the lambda object, which must outlast the suspended coroutine.
    const auto chooseRight = [&e]() -> Task<void> { co_await e.controller.choose(kChoices[1]); };
    auto job = platform::async::launch(e.loop.executor(), chooseRight());
    // Runs the job up to the suspended submit; cancelling any earlier would not test a turn in
    // flight.
    e.loop.runCurrent();
    ASSERT_TRUE(e.state().interaction.turnInFlight);
    job.cancel();
    e.loop.runCurrent();
    EXPECT_TRUE(job.isCancelled());
    const SessionUiState s = e.state();
    // On a durable transport the cancelled turn may still be replayed, so it is parked with choice
    // "c2" and its echo, the third entry. Otherwise it is rolled back to the two opening entries.
    EXPECT_EQ(s.interaction.turnInFlight, durable);
    EXPECT_EQ(s.interaction.pendingRetry, durable);
    EXPECT_EQ(s.interaction.selectedChoiceId, durable ? std::optional<std::string>("c2") : std::nullopt);
    EXPECT_EQ(s.transcript.entries.size(), durable ? 3U : 2U);
    if (durable) {
      ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->network());
      // The cancellation is kept as the cause of the network error, so a cancelled turn can be
      // told from a real connection fault.
      EXPECT_TRUE(platform::async::isCancellation(s.lifecycle.error->network()->cause));
    } else {
      EXPECT_EQ(s.lifecycle.error, std::nullopt);
    }
  }
}

TEST(TurnCoordinator, ParkabilityFollowsTheErrorKindAndTheTransportsDurability) {
  struct Case {
    AppError error;
    bool parkable;
  };
  // Network errors, 429 and the range 500 to 599 are parkable; 499 and 600 fix the edges of that
  // range. A 409 is parkable only when the error is flagged as retryable, and an unknown error is
  // not parkable.
  const std::vector<Case> cases = {
      {AppError::Network{}, true},        {apiError("X", 429), true},       {apiError("X", 409), false},
      {apiError("X", 409, false), false}, {apiError("X", 409, true), true}, {apiError("X", 499), false},
      {apiError("X", 500), true},         {apiError("X", 599), true},       {apiError("X", 600), false},
      {apiError("X", 404), false},        {AppError::Unknown{}, false},
  };
  for (const bool durable : {true, false}) {
    Engine e;
    e.transport->durable = durable;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(durable));
      // Without a durable transport no error is parkable, whatever its kind.
      EXPECT_EQ(Probe::turns(e.controller).isParkable(c.error), durable && c.parkable);
    }
  }
}

TEST(TurnCoordinator, RefusedTurnsChangeNothingAndTakeNoKey) {
  Engine e;
  openWithChoices(e);
  const SessionUiState before = e.state();
  // Text that is blank after trimming is refused before anything changes, so the states compare
  // equal.
  EXPECT_FALSE(e.loop.run(e.controller.send(" \t ")));
  EXPECT_EQ(e.state(), before);
  // The paused status is written straight into the state, so the refusals below come from the
  // coordinator's own check and not from an answer of the transport.
  Probe::update(e.controller, [](const SessionUiState& s) {
    SessionUiState next = s;
    next.lifecycle.sessionStatus = "paused";
    return next;
  });
  EXPECT_FALSE(e.loop.run(e.controller.send("hello")));
  EXPECT_FALSE(e.loop.run(e.controller.continueWatching(false)));
  EXPECT_EQ(e.transport->count("submitStreaming"), 0U);
  // A refused continueWatching must not record its story event either.
  EXPECT_EQ(e.transport->count("trackStoryEvent"), 0U);
  // The key is still the one due after opening. A key taken by a refused turn would leave a gap
  // and shift the later ones.
  EXPECT_EQ(Probe::nextKey(e.controller), "e2");
}

TEST(TurnCoordinator, InputsBecomeTheRequestAndTheEcho) {
  Engine e;
  // One opening message takes "e0", so the first turn begins at "e1".
  e.open({sceneMessage("a-1", "Fog.")});
  answerWith(e, TurnResult(TurnResult::Success{answer("Yes.")}));
  e.loop.run(e.controller.send("  lamp  "));
  e.loop.run(e.controller.travelTo("harbour"));
  e.loop.run(e.controller.retreat());
  // An empty choice id falls back to the id "c9", and an empty text to the label "Wait".
  e.loop.run(e.controller.choose(ChoiceDto{.choiceId = "", .id = "c9", .text = "", .label = "Wait"}));
  // The text here is blank but not empty, so the label does not step in. Nothing is left of it
  // after trimming, and the turn is sent as "c8" without an echo.
  e.loop.run(e.controller.choose(ChoiceDto{.choiceId = "c8", .text = "  ", .label = "unused"}));

  std::vector<std::vector<std::string>> sent;
  for (const Call& c : e.transport->calls) {
    if (c.member == "submitStreaming") sent.push_back(c.args);
  }
  const std::vector<std::vector<std::string>> expected = {
      {"sess-1", "lamp", "<none>", "<none>"},     {"sess-1", "<none>", "<none>", "move>harbour"},
      {"sess-1", "<none>", "<none>", "retreat>"}, {"sess-1", "<none>", "c9", "<none>"},
      {"sess-1", "<none>", "c8", "<none>"},
  };
  EXPECT_EQ(sent, expected);
  // The keys run e1 lamp, e2 its scene, e3 travel, e4 its scene, e5 retreat, e6 its scene, e7
  // Wait. An echo key that was not taken for travel or retreat would make "Wait" come earlier.
  std::vector<std::string> users;
  for (const auto& entry : e.state().transcript.entries) {
    if (const auto* u = std::get_if<TranscriptEntry::User>(&entry)) users.push_back(u->key + ":" + u->text);
  }
  // Travel and retreat take a key each without an echo; a blank choice text echoes nothing.
  EXPECT_EQ(users, (std::vector<std::string>{"e1:lamp", "e7:Wait"}));
}

TEST(TurnCoordinator, ContinueWatchingRecordsItsEventAndSendsAnObserveAction) {
  for (const bool autoplay : {true, false}) {
    Engine e;
    e.open({sceneMessage("a-1", "Fog.")});
    Probe::update(e.controller, [](const SessionUiState& s) {
      SessionUiState next = s;
      next.interaction.canContinue = true;
      return next;
    });
    answerWith(e, TurnResult(TurnResult::Success{answer("Time passes.")}));
    EXPECT_TRUE(e.loop.run(e.controller.continueWatching(autoplay)));
    ASSERT_GE(e.transport->calls.size(), 2U);
    // The event comes before the submit in the call list, so this fixes the order of the two as
    // well as the autoplay flag.
    EXPECT_EQ(e.transport->calls[0].args[2], autoplay ? "autoplay=true" : "autoplay=false");
    EXPECT_EQ(e.transport->calls[1].args[3], "observe>");
    // Watching on leaves a PassiveContinue entry where a typed turn would leave the player's
    // words, and it takes a key in the same way.
    EXPECT_EQ(e.state().transcript.entries[1], TranscriptEntry(TranscriptEntry::PassiveContinue{"e1"}));
  }
}

TEST(TurnCoordinator, ARetryAppliesEverySuccessAndReportsTheFirstFailure) {
  Engine e;
  openWithChoices(e);
  answerWith(e, TurnResult(TurnResult::Failure{AppError::Network{}}));
  e.loop.run(e.controller.choose(kChoices[0]));
  ASSERT_TRUE(e.state().interaction.pendingRetry);

  // The failure stands between two successes to show that it does not stop the answers behind it
  // from being applied.
  e.transport->pending = {TurnResult(TurnResult::Success{answer("One.", "h-2")}),
                          TurnResult(TurnResult::Failure{apiError("X", 400)}),
                          TurnResult(TurnResult::Success{answer("Two.", "h-3")})};
  // A single failure makes the whole retry answer false, although two scenes were added.
  EXPECT_FALSE(e.loop.run(e.controller.retryPending()));
  SessionUiState s = e.state();
  // Two opening entries, the echo and two answers make five.
  EXPECT_EQ(s.transcript.entries.size(), 5U);  // two answers after the echo
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_FALSE(s.interaction.pendingRetry);
  ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->api());
  // The head follows the last success in the list, not the last one before the failure.
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "h-3");

  EXPECT_FALSE(e.loop.run(e.controller.retryPending()));  // nothing parked any more
  // The second retry is refused before it reaches the transport, so the count stays at one.
  EXPECT_EQ(e.transport->count("replayPending"), 1U);
}

TEST(TurnCoordinator, ARetryOfNothingEndsTheTurn) {
  Engine e;
  openWithChoices(e);
  answerWith(e, TurnResult(TurnResult::Failure{apiError("X", 503)}));
  e.loop.run(e.controller.choose(kChoices[0]));
  // No pending results were set, so the replay comes back empty. With nothing left to wait for,
  // the turn ends, and the selection and the error of the 503 go with it.
  EXPECT_FALSE(e.loop.run(e.controller.retryPending()));
  const SessionUiState s = e.state();
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_FALSE(s.interaction.pendingRetry);
  EXPECT_EQ(s.interaction.selectedChoiceId, std::nullopt);
  EXPECT_EQ(s.lifecycle.error, std::nullopt);
}

// A replay that cannot run (the outbox cannot be read or written) changed no row: the turn
// is still parked, the failure is shown (the backend's own error when it has one) and the
// player can retry again.
TEST(TurnCoordinator, AReplayThatFailsKeepsTheTurnParkedWithItsErrorShown) {
  struct Case {
    std::string name;
    std::function<void()> fail;
    bool apiError;
  };
  const std::vector<Case> cases = {
      {"the store fails", [] { throw std::runtime_error("database or disk is full"); }, false},
      {"the backend refuses", [] { throw core::network::ApiException("UNAVAILABLE", "Later", 503, true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    openWithChoices(e);
    answerWith(e, TurnResult(TurnResult::Failure{apiError("X", 503)}));
    e.loop.run(e.controller.choose(kChoices[0]));
    const std::size_t shown = e.state().transcript.entries.size();
    // Only the replay is made to fail. The hook holds a reference to the table row, which outlives
    // the calls made in this pass.
    e.transport->before = [&c](const Call& call) -> Task<void> {
      if (call.member == "replayPending") c.fail();
      co_return;
    };
    EXPECT_FALSE(e.loop.run(e.controller.retryPending()));
    SessionUiState s = e.state();
    EXPECT_TRUE(s.interaction.turnInFlight);
    EXPECT_TRUE(s.interaction.pendingRetry);
    EXPECT_EQ(s.interaction.selectedChoiceId, "c1");
    EXPECT_EQ(s.transcript.entries.size(), shown);  // the echo stays
    ASSERT_TRUE(s.lifecycle.error);
    // An ApiException keeps its kind, while any other exception counts as unknown. A plain
    // exception during a load is shown as a network error instead, so the two paths must not be
    // merged without care.
    EXPECT_EQ(s.lifecycle.error->api() != nullptr, c.apiError);
    EXPECT_EQ(s.lifecycle.error->unknown() != nullptr, !c.apiError);  // shown as the generic error

    e.transport->before = nullptr;
    e.transport->pending = {TurnResult(TurnResult::Success{answer("Left it is.")})};
    // Proves that the failed replay did not use up the parked turn: the same turn now gets its
    // answer.
    EXPECT_TRUE(e.loop.run(e.controller.retryPending()));
    // The failed replay is counted too, which makes two.
    EXPECT_EQ(e.transport->count("replayPending"), 2U);
    EXPECT_FALSE(e.state().interaction.pendingRetry);
  }
}

// A turn that cannot be written down on the device (a full disk) is not left in flight:
// it is rolled back with an error the player sees, unless its row did get stored, and the
// player can send again once there is room.
TEST(TurnCoordinator, ATurnTheDeviceCouldNotStoreIsRolledBackWithAnErrorAndTheNextOneGoes) {
  for (const bool rowStored : {false, true}) {
    SCOPED_TRACE(rowStored);
    Engine e;
    openWithChoices(e);
    e.transport->onSubmit = [&e, rowStored](const Call&, const TurnStreamListener& onUpdate) -> Task<TurnResult> {
      if (rowStored) {
        // Stands for the stored row. The update after it passes on the row's request id, and the
        // coordinator can look the row up by that id once the submit has thrown.
        e.transport->parked = {core::model::TurnRequestDto{.choiceId = "c1", .requestId = "r-1"}};
        onUpdate(TurnStreamUpdate::AttemptStarted{"r-1"});
      }
      throw std::runtime_error("database or disk is full");
      // Never reached, but a co_return makes the lambda a coroutine. Without it the exception
      // would leave the call itself instead of coming out of the awaited task.
      co_return TurnResult(TurnResult::Failure{AppError::Network{}});
    };
    EXPECT_FALSE(e.loop.run(e.controller.choose(kChoices[0])));
    SessionUiState s = e.state();
    ASSERT_TRUE(s.lifecycle.error);
    EXPECT_TRUE(s.lifecycle.error->unknown());
    EXPECT_EQ(s.interaction.turnInFlight, rowStored);
    EXPECT_EQ(s.interaction.pendingRetry, rowStored);
    EXPECT_EQ(s.transcript.entries.size(), rowStored ? 3U : 2U);  // the echo stays only with its row
    // The choices stay on offer in both cases, so the turn can be made again after a rollback.
    EXPECT_EQ(s.interaction.choices.size(), 2U);
    if (rowStored) continue;

    EXPECT_EQ(s.interaction.selectedChoiceId, std::nullopt);
    answerWith(e, TurnResult(TurnResult::Success{answer("Left it is.")}));
    EXPECT_TRUE(e.loop.run(e.controller.choose(kChoices[0])));
    s = e.state();
    // The rolled-back echo is gone, so the second attempt adds its own echo and a scene to the two
    // opening entries.
    EXPECT_EQ(s.transcript.entries.size(), 4U);
    EXPECT_FALSE(s.interaction.turnInFlight);
  }
}

// Whether a turn that failed unsent is kept is decided by its own row, found by its request
// id: an older parked turn of the session keeps nothing of a turn whose row was never
// written.
TEST(TurnCoordinator, AnUnsentTurnIsKeptOnlyByItsOwnRow) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // the request id the outbox stored the turn under
    std::vector<std::string> parkedAfter;
    bool kept;
  };
  // Having some row, or having once had one, is not enough. In the first case the coordinator
  // never learns an id; in the last it knows "r-1", but only "r-0" is still parked when the submit
  // fails.
  const std::vector<Case> cases = {
      {"no row, an older turn parked", std::nullopt, {"r-0"}, false},
      {"its row stored beside an older one", "r-1", {"r-0", "r-1"}, true},
      {"its row stored and gone since", "r-1", {"r-0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    openWithChoices(e);
    e.transport->parked = {core::model::TurnRequestDto{.content = "Older.", .requestId = "r-0"}};
    e.transport->onSubmit = [&e, &c](const Call&, const TurnStreamListener& onUpdate) -> Task<TurnResult> {
      if (c.stored) onUpdate(TurnStreamUpdate::AttemptStarted{*c.stored});
      // The rows are replaced after the id was announced and before the throw, so the decision has
      // to read the outbox as it is at the moment of failure.
      e.transport->parked.clear();
      for (const auto& id : c.parkedAfter) e.transport->parked.push_back(core::model::TurnRequestDto{.requestId = id});
      throw std::runtime_error("database or disk is full");
      co_return TurnResult(TurnResult::Failure{AppError::Network{}});
    };
    EXPECT_FALSE(e.loop.run(e.controller.send("I shout.")));
    const SessionUiState s = e.state();
    EXPECT_EQ(s.interaction.turnInFlight, c.kept);
    EXPECT_EQ(s.interaction.pendingRetry, c.kept);
    EXPECT_EQ(s.transcript.entries.size(), c.kept ? 3U : 2U);  // the words stay only with their row
    ASSERT_TRUE(s.lifecycle.error);
    EXPECT_TRUE(s.lifecycle.error->unknown());
  }
}

// A live turn answered with an answer already shown (a cache or a confused backend handing
// back the one before) got no answer of its own: it stays parked, as after a transport
// fault, and nothing is shown twice.
TEST(TurnCoordinator, ALiveTurnAnsweredWithAnAnswerAlreadyShownStaysParked) {
  // The end state must be the same with both settings of the fake, so it may not depend on the
  // transport alone noticing the repeated answer.
  for (const bool outboxKeepsTheRow : {true, false}) {
    SCOPED_TRACE(outboxKeepsTheRow);
    Engine e;
    e.open();
    core::model::TurnResultDto earlier = answer("The door opens.", "head-1", "a-1");
    earlier.message = testing::jsonObject(R"({"message_id":"u-1"})");  // the opening page's own
    e.transport->honoursEarlierAnswerCheck = outboxKeepsTheRow;
    answerWith(e, TurnResult(TurnResult::Success{earlier}));
    const std::size_t shown = e.state().transcript.entries.size();

    EXPECT_FALSE(e.loop.run(e.controller.send("I knock.")));
    SessionUiState s = e.state();
    EXPECT_EQ(s.transcript.entries.size(), shown + 1);  // the words, no second scene
    EXPECT_TRUE(s.interaction.turnInFlight);
    EXPECT_TRUE(s.interaction.pendingRetry);
    ASSERT_TRUE(s.lifecycle.error);
    // The transport reported a success, yet the player sees a network error, the kind that allows
    // a retry.
    EXPECT_TRUE(s.lifecycle.error->network());
  }
}

// A retry that gets back the answer of a turn already in the transcript (its message came
// with a load, or with an earlier answer) does not show that scene a second time.
TEST(TurnCoordinator, ARetryDoesNotApplyAgainAnAnswerWhoseMessageIsShown) {
  Engine e;
  e.open();
  answerWith(e, TurnResult(TurnResult::Failure{apiError("X", 503)}));
  e.loop.run(e.controller.send("I knock."));
  ASSERT_TRUE(e.state().interaction.pendingRetry);
  // The server had applied it: a reload shows its answer, its replay fails again.
  e.serve({userMessage("u-1", "Hello"), sceneMessage("a-1", "The door opens."), userMessage("u-2", "I knock."),
           sceneMessage("a-2", "Nobody.")},
          "head-2");
  // Set before the load because loading replays a parked turn; the 503 keeps it parked for the
  // retry below.
  e.transport->pending = {TurnResult(TurnResult::Failure{apiError("X", 503)})};
  e.loop.run(e.controller.load());
  const std::size_t shown = e.state().transcript.entries.size();

  core::model::TurnResultDto again = answer("Nobody.", "head-2", "a-2");
  // The message "a-2" came with the reloaded page, and that id is what marks this answer as
  // already shown.
  again.message = testing::jsonObject(R"({"message_id":"a-2"})");
  e.transport->pending = {TurnResult(TurnResult::Success{again})};
  // False because no answer was applied, yet the turn ends. A live turn with a repeated answer
  // stays parked instead, since there the real answer is still due.
  EXPECT_FALSE(e.loop.run(e.controller.retryPending()));
  SessionUiState s = e.state();
  EXPECT_EQ(s.transcript.entries.size(), shown);
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_FALSE(s.interaction.pendingRetry);

  // The same for the message of an answer applied live.
  core::model::TurnResultDto live = answer("A gull.", "head-3", "a-3");
  live.message = testing::jsonObject(R"({"message_id":"a-3"})");
  answerWith(e, TurnResult(TurnResult::Success{live}));
  ASSERT_TRUE(e.loop.run(e.controller.send("I wait.")));
  // The live turn has ended by now, so the parked flags are set by hand; a retry with nothing
  // parked would be refused before reading the pending result.
  Probe::update(e.controller, [](const SessionUiState& state) {
    SessionUiState next = state;
    next.interaction.turnInFlight = true;
    next.interaction.pendingRetry = true;
    return next;
  });
  e.transport->pending = {TurnResult(TurnResult::Success{live})};
  EXPECT_FALSE(e.loop.run(e.controller.retryPending()));
  EXPECT_EQ(e.state().transcript.entries.size(), shown + 2);
  EXPECT_FALSE(e.state().interaction.turnInFlight);
}

TEST(TurnCoordinator, ARetryThatSucceedsAnswersTrue) {
  Engine e;
  openWithChoices(e);
  answerWith(e, TurnResult(TurnResult::Failure{apiError("X", 429)}));
  e.loop.run(e.controller.choose(kChoices[0]));
  // The refused turn must not disturb the parked one, which the retry below still completes.
  EXPECT_FALSE(e.loop.run(e.controller.send("again")));  // parked: every new turn is refused
  e.transport->pending = {TurnResult(TurnResult::Success{answer("Finally.")})};
  EXPECT_TRUE(e.loop.run(e.controller.retryPending()));
  EXPECT_FALSE(e.state().interaction.turnInFlight);
  EXPECT_EQ(e.state().interaction.selectedChoiceId, std::nullopt);
}

}  // namespace
}  // namespace talvora::feature::session
