/*
 * Pins what a default SessionUiState holds, when it lets a turn be submitted, how it compares, and
 * how transcript entries report their keys. No controller runs here; the tests edit the state's
 * parts directly. The submission table starts each row from ready(), so a row's answer is due to
 * its own edit alone.
 */
#include "feature/session/engine/session_ui_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace talvora::feature::session {
namespace {

TEST(SessionUiState, ANewStateIsLoadingWithNothingKnown) {
  const SessionUiState s;
  EXPECT_TRUE(s.lifecycle.loading);
  EXPECT_FALSE(s.lifecycle.error || s.lifecycle.loadError || s.lifecycle.sessionStatus);
  EXPECT_FALSE(s.lifecycle.offline || s.lifecycle.loadFailed || s.lifecycle.loadRefused);
  EXPECT_TRUE(s.transcript.entries.empty());
  EXPECT_TRUE(s.interaction.choiceAllowFreeform);
  EXPECT_FALSE(s.interaction.turnInFlight || s.interaction.pendingRetry || s.interaction.canContinue ||
               s.interaction.decisionRequired);
  EXPECT_EQ(s.media.turnAudio.musicMood, "neutral");
  EXPECT_EQ(s.media.turnAudio.version, 0);
  EXPECT_EQ(s.media.scene.get(), CinematicScene{});
  EXPECT_FALSE(s.progression.storyComplete || s.progression.showReferralHint);
  EXPECT_EQ(s.playback.cueIndex, -1);
  EXPECT_TRUE(s.playback.completed);
  EXPECT_EQ(s.playback.preferences, (StoryPlaybackPreferences{1.0f, StoryPlaybackMode::AdaptiveAuto}));
  // Two things block a new state, loading and the missing status; the table further down shows
  // that either is enough.
  EXPECT_FALSE(s.canSubmitDisclosedTurn());
}

// The least a new state needs before a turn may be submitted: loading off and the status exactly
// "active".
SessionUiState ready() {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.sessionStatus = "active";
  return s;
}

TEST(SessionUiState, ATurnMaySubmitOnlyInAnActiveSessionThatIsUpAndNotOver) {
  struct Case {
    std::string name;
    std::function<void(SessionUiState&)> change;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"ready", [](SessionUiState&) {}, true},
      {"Active", [](SessionUiState& s) { s.lifecycle.sessionStatus = "Active"; }, false},
      {"paused", [](SessionUiState& s) { s.lifecycle.sessionStatus = "paused"; }, false},
      {"ended", [](SessionUiState& s) { s.lifecycle.sessionStatus = "ended"; }, false},
      {"no status", [](SessionUiState& s) { s.lifecycle.sessionStatus.reset(); }, false},
      {"loading", [](SessionUiState& s) { s.lifecycle.loading = true; }, false},
      {"offline", [](SessionUiState& s) { s.lifecycle.offline = true; }, false},
      {"load failed", [](SessionUiState& s) { s.lifecycle.loadFailed = true; }, false},
      {"story complete", [](SessionUiState& s) { s.progression.storyComplete = true; }, false},
      {"refused but not failed", [](SessionUiState& s) { s.lifecycle.loadRefused = true; }, true},
      {"turn in flight", [](SessionUiState& s) { s.interaction.turnInFlight = true; }, true},
      {"turn parked",
       [](SessionUiState& s) {
         // canSubmitDisclosedTurn gives true despite turnInFlight and pendingRetry, so true does
         // not mean that no turn is out; a caller that cares must check those itself.
         s.interaction.turnInFlight = true;
         s.interaction.pendingRetry = true;
       },
       true},
  };
  for (const Case& c : cases) {
    SessionUiState s = ready();
    c.change(s);
    EXPECT_EQ(s.canSubmitDisclosedTurn(), c.expected) << c.name;
  }
}

TEST(SessionUiState, EqualityGoesThroughEveryPart) {
  SessionUiState a = ready();
  // a and b are filled separately, so they can be equal only by content, not by sharing one list.
  a.transcript.entries = std::vector<TranscriptEntry>{TranscriptEntry::User{"e0", "I wait."}};
  SessionUiState b = ready();
  b.transcript.entries = std::vector<TranscriptEntry>{TranscriptEntry::User{"e0", "I wait."}};
  EXPECT_EQ(a, b);

  b.media.turnAudio.version = 1;
  EXPECT_NE(a, b);

  SessionUiState c = a;
  // Only the stage differs from a. Clearing lighting makes it equal to the default stage that a
  // still holds.
  CinematicScene stage;
  stage.lighting = "dusk";
  c.media.scene = stage;
  EXPECT_NE(a, c);
  stage.lighting.reset();
  c.media.scene = stage;
  EXPECT_EQ(a, c);  // a new holder of an equal stage
}

TEST(TranscriptEntry, EveryVariantHasItsKey) {
  // The four variants carry different fields besides the key, yet key() answers for each without
  // the caller asking which one it holds.
  const std::vector<TranscriptEntry> entries = {
      TranscriptEntry::User{"e0", "Go."}, TranscriptEntry::Scene{"e1", {}, {}, {}},
      TranscriptEntry::PassiveContinue{"e2"}, TranscriptEntry::System{"e3", "Saved."}};
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
}

}  // namespace
}  // namespace talvora::feature::session
