// How an answered turn enters the state: the checks, the one key, the interaction,
// transcript and progression it builds, and what it tells the other objects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/scene_contract_exception.hpp"
#include "tests/feature/session/engine_fixture.hpp"

namespace talvora::feature::session {
namespace {

using Probe = SessionPlayerControllerProbe;
using core::model::TurnResultDto;
using testing::answer;
using testing::Engine;
using testing::sceneMessage;

// Reads the message of the exception behind the shown error. The lifecycle error must be set and
// of the unknown kind; an exception of another type passes through the catch and fails the calling
// test. The rethrow never returns, so the empty string is there only to give the function an end.
std::string causeOf(const SessionUiState& s) {
  try {
    std::rethrow_exception(s.lifecycle.error.value().unknown()->cause);
  } catch (const core::model::SceneContractException& e) {
    return e.what();
  }
  return "";
}

// Each case starts with a turn in flight and a choice selected, so the cleared values checked
// afterwards come from the failed turn and not from defaults.
TEST(ApplyTurn, ABrokenAnswerShowsItsErrorTakesNoKeyAndTouchesNothingElse) {
  struct Case {
    std::string name;
    TurnResultDto result;
    std::string message;
  };
  // A default result has no response at all, while the next case has a response without a scene.
  // Both must end in the same message.
  TurnResultDto noResponse;
  TurnResultDto noScene = answer("x");
  noScene.response->scene.reset();
  TurnResultDto badScene = answer("x");
  badScene.response->scene->schemaVersion = 2;
  const std::vector<Case> cases = {
      {"no response", noResponse, "Turn response is missing its required scene"},
      {"no scene", noScene, "Turn response is missing its required scene"},
      {"broken scene", badScene, "Scene schema_version must be exactly 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case keeps the error and the key counter of one case out of the next.
    Engine e;
    e.open();
    Probe::update(e.controller, [](const SessionUiState& s) {
      SessionUiState next = s;
      next.interaction.turnInFlight = true;
      next.interaction.selectedChoiceId = "c1";
      return next;
    });
    // Taken after the update, so the comparisons below show only what applyTurn changed.
    const SessionUiState before = e.state();
    EXPECT_FALSE(Probe::applyTurn(e.controller, c.result));
    const SessionUiState s = e.state();
    EXPECT_EQ(causeOf(s), c.message);
    EXPECT_FALSE(s.interaction.turnInFlight);
    EXPECT_EQ(s.interaction.selectedChoiceId, std::nullopt);
    EXPECT_EQ(s.transcript.entries, before.transcript.entries);
    EXPECT_EQ(s.media, before.media);
    EXPECT_EQ(s.playback, before.playback);
    // Opening with the fixture's two messages leaves e2 as the next key, and it must still be
    // unused after the failure.
    EXPECT_EQ(Probe::nextKey(e.controller), "e2");
    // The two cases built with answer carry head-2, yet the loader must keep the head-1 of the
    // opening snapshot.
    EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "head-1");
  }
}

TEST(ApplyTurn, AnAcceptedAnswerBuildsTheNextState) {
  Engine e;
  e.open();
  // Old values are planted in fields that a turn clears, replaces or keeps, so that each of the
  // three outcomes can be told apart below.
  Probe::update(e.controller, [](const SessionUiState& s) {
    SessionUiState next = s;
    next.interaction.pendingRetry = true;
    next.interaction.choiceQuestion = "Which way?";
    next.progression.progressLabel = "Chapter 1";
    next.progression.cliffhanger = "Old cliff";
    next.progression.storyComplete = true;
    next.transcript.provisionalSceneBlocks = {ProvisionalSceneBlock{.blockId = "b1", .text = "The"}};
    return next;
  });
  // The assistant id is two spaces; the checkpoint must end up with no id instead of a blank one.
  TurnResultDto r = answer("The gate creaks.", "head-7", "  ");
  r.response->choices = {{"c1", "", "Enter", "", std::nullopt},
                         {"c2", "", "Leave", "", std::nullopt},
                         {"c3", "", "Wait", "", std::nullopt}};
  r.response->isCliffhanger = true;
  // Zero is a real percentage and must arrive as 0.0, whereas the blank label counts as absent and
  // leaves "Chapter 1" in place.
  r.progress = core::model::ProgressDto{.percentage = 0, .chapterLabel = " ", .chapterCompleted = true};
  // Four entries give two journal lines: text wins over summary, an object as text drops the entry
  // without trying summary, title serves when it stands alone, and an entry with no known field is
  // dropped.
  r.journalEntries = {*testing::jsonObject(R"({"text":"Found a key","summary":"no"})"),
                      *testing::jsonObject(R"({"text":{"x":1},"summary":"not tried"})"),
                      *testing::jsonObject(R"({"title":"The gate"})"), *testing::jsonObject(R"({"other":1})")};
  EXPECT_TRUE(Probe::applyTurn(e.controller, r));
  const SessionUiState s = e.state();
  EXPECT_EQ(s.interaction.choices.size(), 3U);
  EXPECT_FALSE(s.interaction.choiceAllowFreeform);
  EXPECT_EQ(s.interaction.choiceQuestion, std::nullopt);
  EXPECT_TRUE(s.interaction.pendingRetry);
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_TRUE(s.interaction.canContinue);
  // The two opened messages plus the one new scene.
  EXPECT_EQ(s.transcript.entries.size(), 3U);
  EXPECT_EQ(s.transcript.entries.items().back().key(), "e2");
  EXPECT_TRUE(s.transcript.provisionalSceneBlocks.empty());
  EXPECT_EQ(s.progression.progressPercent, 0.0);
  EXPECT_EQ(s.progression.progressLabel, "Chapter 1");
  EXPECT_EQ(s.progression.journal.items(), (std::vector<std::string>{"Found a key", "The gate"}));
  EXPECT_EQ(s.progression.cliffhanger, "The gate creaks.");
  EXPECT_TRUE(s.progression.storyComplete);
  EXPECT_TRUE(s.progression.showReferralHint);
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "head-7");
  EXPECT_EQ(Probe::checkpoint(e.controller).latestAssistantMessageId(), std::nullopt);

  // The hint is used once per controller; a blank head leaves the loader's as it was.
  e.controller.dismissReferralHint();
  // No choices and no cliffhanger this time: free text is allowed again and the old cliffhanger is
  // cleared.
  TurnResultDto later = answer("Inside.", " ", "a-9");
  later.progress = core::model::ProgressDto{.percentage = 50, .milestoneReached = true};
  EXPECT_TRUE(Probe::applyTurn(e.controller, later));
  EXPECT_FALSE(e.state().progression.showReferralHint);
  EXPECT_EQ(e.state().progression.cliffhanger, std::nullopt);
  EXPECT_TRUE(e.state().interaction.choiceAllowFreeform);
  EXPECT_EQ(e.state().transcript.entries.items().back().key(), "e3");
  EXPECT_EQ(Probe::loader(e.controller).lastTurnHead(), "head-7");
  EXPECT_EQ(Probe::checkpoint(e.controller).latestAssistantMessageId(), "a-9");
}

// The engine is not opened here, so this pins the starting point: default state, online, and no
// turn head known before a load.
TEST(ApplyTurn, NothingIsSentOrLoadedAtConstruction) {
  Engine e;
  EXPECT_TRUE(e.transport->calls.empty());
  EXPECT_EQ(e.state(), SessionUiState{});
  EXPECT_TRUE(Probe::lifecycle(e.controller).online());
  EXPECT_FALSE(Probe::loader(e.controller).turnHeadKnown());
}

}  // namespace
}  // namespace talvora::feature::session
