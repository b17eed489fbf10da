/*
 * Runs the functions that turn one SessionUiState into the next, with no controller, transport or
 * event loop. Each test is a table of rows: runCases applies the row's change to its starting
 * state and compares the whole result with a copy that the row's expect has edited. A field that a
 * row does not edit is therefore asserted to stay as it was. The starting states build on one
 * another, from idle through inFlight to parked, so a change to an earlier one reaches the rows of
 * the later ones.
 */
#include "feature/session/engine/session_transitions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace talvora::feature::session {
namespace {

using Change = std::function<SessionUiState(const SessionUiState&)>;

// The change takes the state as const and returns a new one, so functions of that shape, such as
// retryStarted, go in as they are; others need a lambda to bind their further arguments.
struct Case {
  std::string name;
  SessionUiState before;
  Change change;
  std::function<void(SessionUiState&)> expect;  // what the change does to before
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionUiState expected = c.before;
    c.expect(expected);
    EXPECT_EQ(c.change(c.before), expected);
  }
}

// Differs from the Network error that parked carries, so a row starting there can tell a replaced
// error from a kept one.
const AppError kRefused = AppError::Api{"CHOICE_NOT_FOUND", "refused", 409, std::nullopt};
const SharedList<ChoiceDto> kOffered =
    std::vector<ChoiceDto>{{.choiceId = "c1", .text = "Open the door"}, {.choiceId = "c2", .text = "Knock"}};

StorySceneDto sceneOf(const std::string& text) {
  StorySceneDto scene;
  scene.schemaVersion = 1;
  scene.blocks = {{"b1", "narration", text, std::nullopt, std::nullopt, std::nullopt}};
  scene.interaction.canContinue = true;
  return scene;
}

// A loaded, active session offering two choices, a preview being streamed.
SessionUiState idle() {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.sessionStatus = "active";
  s.transcript.entries = std::vector<TranscriptEntry>{TranscriptEntry::User{"e0", "Hello"},
                                                      TranscriptEntry::Scene{"e1", sceneOf("A hall."), {}, {}}};
  s.interaction.choices = kOffered;
  s.interaction.choiceAllowFreeform = false;
  return s;
}

// The same session with a turn out: its echo "e2" shown, a fragment of the answer in.
SessionUiState inFlight() {
  SessionUiState s = idle();
  s.transcript.entries = s.transcript.entries.appended(TranscriptEntry::User{"e2", "Knock"});
  s.transcript.provisionalSceneBlocks = std::vector<ProvisionalSceneBlock>{{.index = 0, .text = "The door"}};
  // Empty, as after typed words. A refusal or rollback must therefore bring the choices back from
  // StartedTurn, since the state no longer holds them.
  s.interaction.choices = {};
  s.interaction.turnInFlight = true;
  return s;
}

// Parked means pendingRetry on top of turnInFlight, not instead of it. Each call makes a new
// exception, and an exception_ptr equals only pointers to the same object, so a row should edit a
// copy of before rather than compare with a second parked().
SessionUiState parked() {
  SessionUiState s = inFlight();
  s.interaction.pendingRetry = true;
  s.lifecycle.error = AppError::Network{std::make_exception_ptr(std::runtime_error("offline"))};
  return s;
}

// echoKey names the transcript entry to take out again, so it must match the "e2" that inFlight
// appends. Both turns copy kOffered and have to stay below it, because such constants are
// initialised from top to bottom.
const StartedTurn kEchoedTurn{.previousChoices = kOffered, .echoKey = "e2"};
const StartedTurn kSilentTurn{.previousChoices = kOffered, .echoKey = std::nullopt};

TEST(SessionTransitions, ATurnStartsHoldsAndEnds) {
  const TranscriptEntry echo = TranscriptEntry::User{"e2", "Knock"};
  const auto withoutEcho = [](SessionUiState& s) { s.transcript.entries = idle().transcript.entries; };
  runCases({
      {"a chosen choice stays marked among the choices", idle(),
       [&](const SessionUiState& s) { return turnStarted(s, kEchoedTurn, echo, "c2"); },
       [&](SessionUiState& s) {
         s.transcript.entries = s.transcript.entries.appended(echo);
         // The choices stay because one of them was picked, and the mark says which. With no
         // chosen id, as in the next row, they are cleared.
         s.interaction.selectedChoiceId = "c2";
         s.interaction.turnInFlight = true;
       }},
      {"typed words take the choices away", idle(),
       [&](const SessionUiState& s) { return turnStarted(s, kEchoedTurn, echo, std::nullopt); },
       [&](SessionUiState& s) {
         s.transcript.entries = s.transcript.entries.appended(echo);
         s.interaction.choices = {};
         s.interaction.turnInFlight = true;
       }},
      {"a turn without words shows no echo", idle(),
       [](const SessionUiState& s) { return turnStarted(s, kSilentTurn, std::nullopt, std::nullopt); },
       [](SessionUiState& s) {
         s.interaction.choices = {};
         s.interaction.turnInFlight = true;
       }},
      {"parked: in flight and waiting for a retry, the preview gone", inFlight(),
       [](const SessionUiState& s) { return turnHeld(s, kRefused, true); },
       [](SessionUiState& s) {
         s.lifecycle.error = kRefused;
         s.interaction.pendingRetry = true;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"held but not parked: the turn is over", parked(),
       [](const SessionUiState& s) { return turnHeld(s, kRefused, false); },
       [](SessionUiState& s) {
         s.lifecycle.error = kRefused;
         s.interaction.turnInFlight = false;
         s.interaction.pendingRetry = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"refused: the echo goes, the choices come back, a parked mark stays", parked(),
       [](const SessionUiState& s) { return turnRefused(s, kEchoedTurn, kRefused, false); },
       [&](SessionUiState& s) {
         withoutEcho(s);
         s.lifecycle.error = kRefused;
         s.interaction.choices = kOffered;
         s.interaction.turnInFlight = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"refused as stale: no choices until the reload", inFlight(),
       [](const SessionUiState& s) { return turnRefused(s, kEchoedTurn, kRefused, true); },
       [&](SessionUiState& s) {
         // The last argument, true here, keeps the old choices from coming back: they stay empty
         // as inFlight left them.
         withoutEcho(s);
         s.lifecycle.error = kRefused;
         s.interaction.turnInFlight = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"rolled back: as before the turn, nothing parked, the error kept", parked(),
       [](const SessionUiState& s) { return turnRolledBack(s, kEchoedTurn); },
       [&](SessionUiState& s) {
         withoutEcho(s);
         s.interaction.choices = kOffered;
         s.interaction.turnInFlight = false;
         s.interaction.pendingRetry = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"rolled back without an echo: the transcript stays", inFlight(),
       [](const SessionUiState& s) { return turnRolledBack(s, kSilentTurn); },
       [](SessionUiState& s) {
         // Without an echoKey nothing is removed, so the "e2" entry of inFlight remains, while the
         // choices still come back from the turn.
         s.interaction.choices = kOffered;
         s.interaction.turnInFlight = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"a retry clears the error and sends again", parked(), retryStarted,
       [](SessionUiState& s) {
         // turnInFlight stays true: the same turn goes out again, so no new echo is added.
         s.lifecycle.error.reset();
         s.interaction.pendingRetry = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
      {"a retry that nothing answered ends the turn", inFlight(), retryEnded,
       [](SessionUiState& s) {
         s.interaction.turnInFlight = false;
         s.transcript.provisionalSceneBlocks = {};
       }},
  });
}

TEST(SessionTransitions, ALoadShowsWhatItReadOrWhyItFailed) {
  const TurnResultReducer reducer(std::string("https://media.example"));
  const core::model::StoryOutcomeDto ending{.endingKey = "dawn", .title = "Dawn"};
  SessionUiState complete = idle();
  complete.progression.storyComplete = true;
  complete.progression.storyOutcome = ending;
  const SharedList<TranscriptEntry> page = std::vector<TranscriptEntry>{TranscriptEntry::User{"e5", "Hi"}};
  // One request has words and the other only an action. That decides whether a parked or stored
  // turn shows as an entry in the transcript.
  const core::model::TurnRequestDto typed{.content = "Knock again", .requestId = "r-1"};
  const core::model::TurnRequestDto moved{
      .requestId = "r-2", .action = core::model::TurnActionDto{.verb = "move", .toLocationId = "hall", .source = {}}};

  runCases({
      {"a load forgets the previous outcome and status", parked(), loadStarted,
       [](SessionUiState& s) {
         // Only loading, error and status change. The transcript, the preview and the marks of the
         // parked turn outlive the start of a load.
         s.lifecycle.loading = true;
         s.lifecycle.error.reset();
         s.lifecycle.sessionStatus.reset();
       }},
      {"a completed session is complete with its ending", idle(),
       [&](const SessionUiState& s) { return sessionStatusRead(s, "completed", ending); },
       [&](SessionUiState& s) {
         s.lifecycle.sessionStatus = "completed";
         s.progression.storyComplete = true;
         s.progression.storyOutcome = ending;
       }},
      {"a later status never makes it incomplete", complete,
       [](const SessionUiState& s) { return sessionStatusRead(s, "active", std::nullopt); }, [](SessionUiState&) {}},
      {"a page without a beat: freeform, the stage empty, the audio one version on", idle(),
       [&](const SessionUiState& s) { return pageShown(s, reducer, LoadedPage{.entries = page}); },
       [&](SessionUiState& s) {
         // The page replaces the two old entries instead of joining them. With no choiceMeta the
         // offered choices go and free text opens, from false to true.
         s.transcript.entries = page;
         s.interaction.choices = {};
         s.interaction.choiceAllowFreeform = true;
         s.media.turnAudio.version = 1;
       }},
      {"the beat's blank question and hint are none; its choices close free text", SessionUiState{},
       [&](const SessionUiState& s) {
         return pageShown(s, reducer,
                          LoadedPage{.entries = page,
                                     .choiceMeta = core::model::ChoiceMetaDto{
                                         .choices = kOffered.items(), .question = " ", .hint = "Listen"}});
       },
       [&](SessionUiState& s) {
         s.lifecycle.loading = false;
         s.transcript.entries = page;
         // The two choices turn free text off from its default of true. The blank question is not
         // edited here and so must stay unset, while "Listen" is kept as the hint.
         s.interaction.choices = kOffered;
         s.interaction.choiceAllowFreeform = false;
         s.interaction.choiceHint = "Listen";
         s.media.turnAudio.version = 1;
       }},
      {"a refusal fails the load as refused", idle(),
       [](const SessionUiState& s) { return loadFailed(s, kRefused, true); },
       [](SessionUiState& s) {
         s.lifecycle.error = kRefused;
         s.lifecycle.loadFailed = true;
         s.lifecycle.loadError = kRefused;
         s.lifecycle.loadRefused = true;
       }},
      {"the cached copy shows offline, with the server's answer", SessionUiState{},
       [&](const SessionUiState& s) { return cachedPageShown(s, reducer, page, kRefused); },
       [&](SessionUiState& s) {
         // Unlike pageShown, this leaves turnAudio.version at 0. loadFailed stays false as well: a
         // cached page counts as shown, with offline set and the error beside it.
         s.lifecycle.loading = false;
         s.lifecycle.error = kRefused;
         s.lifecycle.offline = true;
         s.transcript.entries = page;
       }},
      {"parked turns show their words and wait for the retry", idle(),
       [&](const SessionUiState& s) {
         return parkedShown(s, {"e7", "e8"}, {typed, moved}, kRefused);
       },
       [&](SessionUiState& s) {
         // Keys and requests pair up by position: typed takes "e7", and moved, which has no words,
         // adds nothing, so "e8" does not appear.
         s.transcript.entries = s.transcript.entries.appended(TranscriptEntry::User{"e7", "Knock again"});
         s.interaction.turnInFlight = true;
         s.interaction.pendingRetry = true;
         s.lifecycle.error = kRefused;
       }},
      {"a live turn of this controller shows itself", inFlight(),
       [&](const SessionUiState& s) { return parkedShown(s, {"e7"}, {typed}, kRefused); }, [](SessionUiState&) {}},
      {"a stored turn's words come back; one without words adds nothing", idle(),
       [&](const SessionUiState& s) { return storedEchoAppended(storedEchoAppended(s, "e7", moved), "e8", typed); },
       [](SessionUiState& s) {
         // The inner call runs first with moved and leaves the list as it was; the outer one then
         // appends typed under "e8", giving three entries.
         s.transcript.entries = s.transcript.entries.appended(TranscriptEntry::User{"e8", "Knock again"});
       }},
  });
}

TEST(SessionTransitions, SupplementsShowOnlyWhatTheyHave) {
  SessionUiState told = idle();
  told.transcript.recap = "Earlier: a hall.";
  told.progression.progressPercent = 40.0;
  told.progression.progressLabel = "Chapter 2";
  runCases({
      {"no recap clears the old one", told, [](const SessionUiState& s) { return recapShown(s, std::nullopt); },
       [](SessionUiState& s) { s.transcript.recap.reset(); }},
      {"a story not begun shows no percentage; a blank label keeps the old", told,
       [](const SessionUiState& s) {
         // With percentage and currentEvent both 0 the percentage is ignored, so the earlier 40.0
         // remains; it is not reset to 0 or to none.
         return progressShown(s, core::model::ProgressDto{.percentage = 0, .currentEvent = 0, .chapterLabel = " "});
       },
       [](SessionUiState&) {}},
      {"a begun story shows even 0 percent, and its label", told,
       [](const SessionUiState& s) {
         return progressShown(
             s, core::model::ProgressDto{.percentage = 0, .currentEvent = 1, .chapterLabel = "Chapter 3"});
       },
       [](SessionUiState& s) {
         // currentEvent 1 is what lets the 0 through, so 40.0 drops to 0.0.
         s.progression.progressPercent = 0.0;
         s.progression.progressLabel = "Chapter 3";
       }},
  });
}

}  // namespace
}  // namespace talvora::feature::session
