// The player's parts in the harness: header, choices, session actions and composer, the
// transcript sheet with its cards, and the narration controls sheet. Each is shown with a
// state the test changes and reports presses to counters.

#include <gtest/gtest.h>

#include "mobile/shared-ios/screens/player/narration_controls.hpp"
#include "mobile/shared-ios/screens/player/player_turn_controls.hpp"
#include "mobile/shared-ios/screens/player/transcript/story_cards.hpp"
#include "mobile/shared-ios/screens/player/transcript/story_transcript_sheet.hpp"
#include "player_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using core::model::ChoiceDto;
using feature::session::NarrationPreferences;
using feature::session::SessionUiState;
using feature::session::TranscriptEntry;
using ui::testing::UiTest;

// Shows the player's composables in a headless UiTest and checks the text, enabled state and
// callbacks they produce. The content reads the mutable states while it composes, so a test edits
// a state, waits for idle and then looks at the recomposed tree. Callbacks append words to one log
// string, which lets a single comparison check both which presses arrived and their order. Content
// has to be shown before nodes are looked up, and a state set without change() needs its own wait.
class PlayerPartsTest : public ::testing::Test {
 protected:
  // The resource root is set outside the fixture object, so TearDown clears it again to keep it
  // from leaking into other tests.
  void SetUp() override { ui::setResourceRoot(resources::bundleDirectory()); }
  void TearDown() override { ui::setResourceRoot({}); }

  // Content is captured by value because the composition keeps calling it after show() has
  // returned. The locale is fixed to English, so the expected labels do not depend on the host's
  // language.
  void show(std::function<void()> content) {
    test.setContent([content] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
        TalvoraTheme(false, [&] { ui::Column(ui::Modifier().fillMaxSize(), [&] { content(); }); });
      });
    });
    test.waitForIdle();
  }
  // All four parts read the same state during composition, so one change() can be checked across
  // header, choices, actions and composer. Each logged word ends in a space, which is why the
  // expected strings do too.
  void turnControls() {
    show([this] {
      IosPlayerHeader(
          route.value(), state.value(), [this] { log += "close "; }, [this] { log += "report "; });
      // Logs choiceId and id with nothing between them, so a choice with "right" and "x" gives
      // "choose:rightx ". This shows that the whole choice is handed back.
      IosPlayerChoices(state.value(), [this](const ChoiceDto& c) { log += "choose:" + c.choiceId + c.id + " "; });
      IosPlayerActions(
          state.value(), [this] { log += "continue "; }, [this] { log += "retry "; }, [this] { log += "resume "; },
          [this] { log += "pause "; }, [this] { log += "end "; });
      IosPlayerComposer(
          state.value(), input.value(),
          [this](const std::string& t) {
            log += "input:" + t + " ";
            // The composer draws its text from input.value(), so the typed text has to be written
            // back for it to appear and for Send to react to it.
            input.setValue(t);
          },
          [this] { log += "send "; });
    });
  }
  // Edits a copy and publishes it with setValue, then waits for idle so that the next assertion
  // sees the recomposed tree. The wait also covers other states set just before the call.
  void change(const std::function<void(SessionUiState&)>& f) {
    SessionUiState s = state.value();
    f(s);
    state.setValue(s);
    test.waitForIdle();
  }
  bool shows(const std::string& text) { return test.onNodeWithText(text).exists(); }

  UiTest test;
  ui::MutableState<SessionUiState> state = ui::mutableStateOf(testing::readyForATurn());
  ui::MutableState<UiPlayerRoute> route = ui::mutableStateOf(UiPlayerRoute{"s", "The Harbour"});
  ui::MutableState<std::string> input = ui::mutableStateOf(std::string());
  std::string log;
};

TEST_F(PlayerPartsTest, TheHeaderTitleButtonsAndProgress) {
  turnControls();
  EXPECT_TRUE(shows("The Harbour"));
  test.onNodeWithText("Back").performClick();
  test.onNodeWithText("Report a problem").performClick();
  EXPECT_EQ(log, "close report ");
  EXPECT_FALSE(test.onNodeWithRole(ui::Role::ProgressIndicator).exists());
  // A title of spaces only counts as missing and falls back to "Untitled story". Nothing waits
  // here, because the change() that follows does.
  route.setValue(UiPlayerRoute{"s", "   "});
  change([](SessionUiState& s) {
    // The indicator works in fractions: 37.5 percent becomes 37.5 / 100 = 0.375.
    s.progression.progressPercent = 37.5;
    s.progression.progressLabel = "Chapter 2 🌙";
  });
  EXPECT_TRUE(shows("Untitled story"));
  EXPECT_TRUE(shows("Chapter 2 🌙"));
  EXPECT_FLOAT_EQ(*test.onNodeWithRole(ui::Role::ProgressIndicator).config().progress->current, 0.375f);
  change([](SessionUiState& s) {
    // A percentage over the range is clamped: 150 would be 1.5, but the indicator reports 1.0.
    s.progression.progressPercent = 150;
    s.progression.progressLabel.reset();
  });
  EXPECT_FALSE(shows("Chapter 2 🌙"));
  EXPECT_FLOAT_EQ(*test.onNodeWithRole(ui::Role::ProgressIndicator).config().progress->current, 1.0f);
}

TEST_F(PlayerPartsTest, ChoicesShowOnlyOnceTheScenePlayedAndMarkTheSelectedOne) {
  state.setValue([] {
    SessionUiState s = testing::readyForATurn();
    // The two choices fill different fields. The first has an empty choiceId and is known only by
    // its id "left", with its label in the fourth field; the second has a choiceId and its label
    // in the third.
    s.interaction.choices = {ChoiceDto{"", "left", "", "Go left 🌲", "Darker"},
                             ChoiceDto{"right", "x", "Go right", "", {}}};
    s.interaction.choiceQuestion = "Which way?";
    s.interaction.choiceHint = "Choose well";
    // With free text off, the notice about the choices above appears and the text field is not
    // shown.
    s.interaction.choiceAllowFreeform = false;
    return s;
  }());
  turnControls();
  for (const char* t :
       {"Which way?", "Go left 🌲", "Darker", "Go right", "Choose well", "This story only accepts the choices above."})
    EXPECT_TRUE(shows(t)) << t;
  EXPECT_FALSE(test.onNodeWithText("Describe your own action", true).exists());  // no free text
  test.onNodeWithText("Go right").performClick();
  EXPECT_EQ(log, "choose:rightx ");
  change([](SessionUiState& s) {
    // Matches the first choice through its id, since its choiceId is empty, and puts the check
    // mark before its label.
    s.interaction.selectedChoiceId = "left";
    // A turn in flight leaves the choices on screen but disables them, so a second one cannot be
    // picked meanwhile.
    s.interaction.turnInFlight = true;
    // Without a question of its own, the scene gets the default heading "What do you do?".
    s.interaction.choiceQuestion.reset();
  });
  EXPECT_TRUE(shows("\u2713 Go left 🌲"));
  EXPECT_TRUE(shows("What do you do?"));
  test.onNodeWithText("Go right").assertIsNotEnabled();
  // The choices are still in the state; an unfinished playback alone hides them together with the
  // notice.
  change([](SessionUiState& s) { s.playback.completed = false; });
  EXPECT_FALSE(shows("Go right"));
  EXPECT_FALSE(shows("This story only accepts the choices above."));
}

TEST_F(PlayerPartsTest, ContinueRetryAndTheLifecycleRow) {
  turnControls();
  test.onNodeWithText("Start or continue").performClick();
  // These buttons are labelled with the status they lead to: "Paused" calls pause, "Ended" calls
  // end and, further down, "Active" calls resume.
  test.onNodeWithText("Paused").performClick();
  test.onNodeWithText("Ended").performClick();
  EXPECT_EQ(log, "continue pause end ");
  EXPECT_FALSE(shows("Retry"));
  log.clear();
  change([](SessionUiState& s) {
    s.interaction.pendingRetry = true;
    // The turn in flight blocks continuing but not retrying, so a pending retry can still be
    // pressed.
    s.interaction.turnInFlight = true;
  });
  test.onNodeWithText("Start or continue").assertIsNotEnabled();
  test.onNodeWithText("Retry").assertIsEnabled().performClick();
  EXPECT_EQ(log, "retry ");
  change([](SessionUiState& s) {
    // Pausing disables Retry even though pendingRetry is still set, and offers "Active" as the way
    // back.
    s.lifecycle.sessionStatus = "paused";
    s.interaction.turnInFlight = false;
  });
  EXPECT_FALSE(shows("Continue"));
  test.onNodeWithText("Retry").assertIsNotEnabled();
  test.onNodeWithText("Active").performClick();
  // The log was not cleared after the retry, so both words are expected.
  EXPECT_EQ(log, "retry resume ");
  // An ended session has no further status to move to, so neither lifecycle button remains.
  change([](SessionUiState& s) { s.lifecycle.sessionStatus = "ended"; });
  EXPECT_FALSE(shows("Active"));
  EXPECT_FALSE(shows("Ended"));
}

TEST_F(PlayerPartsTest, TheComposerKeepsSpacesAndSendsOnlyNonBlankText) {
  turnControls();
  // The handle looks its node up again on each use, so it first reports Send as disabled and later
  // as enabled.
  auto send = test.onNodeWithText("Send");
  send.assertIsNotEnabled();
  test.onNodeWithText("Describe your own action", true).performTextInput("   ");
  send.assertIsNotEnabled();
  test.onNodeWithText("Describe your own action", true).performTextInput(" 🙂 ");
  // Input is added to what is already there and nothing is trimmed: three spaces plus " 🙂 " gives
  // four spaces, the emoji and one space.
  EXPECT_EQ(input.value(), "    🙂 ");
  send.assertIsEnabled().performClick();
  // Searches instead of comparing the whole log, because each text input has logged an "input:"
  // entry as well.
  EXPECT_NE(log.find("send"), std::string::npos);
  change([](SessionUiState& s) { s.interaction.turnInFlight = true; });
  test.onNodeWithText("Sending…").assertIsNotEnabled();
  change([](SessionUiState& s) {
    s.interaction.turnInFlight = false;
    s.lifecycle.offline = true;
  });
  test.onNodeWithText("Send").assertIsNotEnabled();
  // An open transcript removes the composer altogether, whereas being offline only disables it.
  change([](SessionUiState& s) { s.playback.transcriptOpen = true; });
  EXPECT_FALSE(shows("Send"));
}

TEST_F(PlayerPartsTest, TheTranscriptOpensAtTheNewestEntryAndStaysPutOnAppend) {
  SessionUiState s = testing::readyForATurn();
  s.transcript.recap = "Earlier, in the fog…";
  std::vector<TranscriptEntry> entries;
  // Thirty entries are enough to push the start of the list out of view. The kinds rotate by i %
  // 3, and 29 % 3 = 2 makes the last one the system entry "Note 29".
  for (int i = 0; i < 30; ++i) {
    if (i % 3 == 0)
      entries.push_back(TranscriptEntry::User{"e" + std::to_string(i), "I look around " + std::to_string(i)});
    else if (i % 3 == 1)
      entries.push_back(TranscriptEntry::PassiveContinue{"e" + std::to_string(i)});
    else
      entries.push_back(TranscriptEntry::System{"e" + std::to_string(i), "Note " + std::to_string(i)});
  }
  s.transcript.entries = entries;
  state.setValue(s);
  int dismissed = 0;
  show([&] { IosStoryTranscriptSheet(state.value(), [&] { ++dismissed; }); });
  EXPECT_TRUE(shows("Transcript"));
  EXPECT_TRUE(shows("Note 29"));
  // The recap belongs to the start of the transcript, so its absence shows that the sheet opened
  // at the end.
  EXPECT_FALSE(shows("Earlier, in the fog…"));
  // Remembers where the newest entry sits. If the append below scrolled the list, this position
  // would change.
  const float top = test.onNodeWithText("Note 29").boundsDp().top;
  change([](SessionUiState& st) {
    st.transcript.entries = st.transcript.entries.appended(TranscriptEntry::User{"e30", "New line"});
    st.progression.cliffhanger = "To be continued";
  });
  EXPECT_FLOAT_EQ(test.onNodeWithText("Note 29").boundsDp().top, top);
  test.onNodeWithText("Close").performClick();
  EXPECT_EQ(dismissed, 1);
}

TEST_F(PlayerPartsTest, TheCardsOfEachEntry) {
  SessionUiState s = testing::readyForATurn();
  feature::session::StorySceneDto scene;
  // The block type is matched with case. "dialogue" gets quotation marks and a speaker line with
  // the mood, while "Dialogue" is shown as plain text without its speaker Tom.
  scene.blocks = {{"b1", "narration", "Fog rolls in.", std::string("Narrator"), std::nullopt, std::nullopt},
                  {"b2", "dialogue", "Who goes there? 🕯️", std::nullopt, std::string("Mira"), std::string("wary")},
                  {"b3", "Dialogue", "Only me.", std::nullopt, std::string("Tom"), std::nullopt}};
  s.transcript.entries = {TranscriptEntry::PassiveContinue{"e0"},
                          TranscriptEntry::Scene{"e1", scene, std::nullopt, {}}};
  // A provisional block shows its speaker but not its mood, so "Mira" is expected and "Mira · sly"
  // is not.
  s.transcript.provisionalSceneBlocks = {
      feature::session::ProvisionalSceneBlock{0, "", "dialogue", "Wait—", std::string("Mira"), {}, std::string("sly")}};
  s.progression.storyComplete = true;
  state.setValue(s);
  show([&] { IosStoryTranscriptSheet(state.value(), [] {}); });
  for (const char* t : {"You", "Start or continue", "Fog rolls in.", "Mira \u00B7 wary",
                        "\u201CWho goes there? 🕯️\u201D", "Only me.", "Mira", "Wait—", "Completed"})
    EXPECT_TRUE(shows(t)) << t;
  EXPECT_FALSE(shows("Narrator"));
  EXPECT_FALSE(shows("Tom"));
  EXPECT_FALSE(shows("Mira \u00B7 sly"));
}

TEST_F(PlayerPartsTest, TheNarrationSheetReportsItsControls) {
  ui::MutableState<NarrationPreferences> prefs = ui::mutableStateOf(defaultPlayerNarrationPreferences());
  ui::MutableState<bool> enabled = ui::mutableStateOf(true);
  ui::MutableState<bool> paused = ui::mutableStateOf(false);
  std::vector<float> volumes;
  show([&] {
    IosNarrationControlsSheet(
        prefs.value(), enabled.value(), paused.value(), false, [&] { log += "voice "; },
        [&](float v) { volumes.push_back(v); }, [&] { log += "released "; }, [&] { log += "pause "; },
        [&] { log += "replay "; }, [&] { log += "dismiss "; });
  });
  // The callback only logs, so the press does not turn the voice on; the sheet shows whatever
  // preferences it is given.
  test.onNodeWithText("Voice").assertIsNotSelected().performClick();
  test.onNodeWithText("Pause voice").assertIsNotEnabled();
  test.onNodeWithText("Replay line").assertIsNotEnabled();
  auto slider = test.onNodeWithRole(ui::Role::Slider);
  slider.assertContentDescriptionEquals("Voice volume");
  EXPECT_FLOAT_EQ(*slider.config().progress->current, 0.8f);
  const ui::Rect box = slider.boundsDp();
  const float y = (box.top + box.bottom) / 2;
  const float x = (box.left + box.right) / 2;
  // Dragged past either end: exactly 0 and 1.
  test.swipe({x, y}, {box.left - 40, y});
  // Both swipes start at the centre and end 40 dp outside the slider, so the value has to be
  // clamped to the range.
  test.swipe({x, y}, {box.right + 40, y});
  EXPECT_NE(std::find(volumes.begin(), volumes.end(), 0.0f), volumes.end());
  // Calling back() on an empty vector is undefined, so the test stops here if no volume was
  // reported.
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.back(), 1.0f);
  NarrationPreferences on = prefs.value();
  on.enabled = true;
  prefs.setValue(on);
  paused.setValue(true);
  test.waitForIdle();
  test.onNodeWithText("Voice").assertIsSelected();
  test.onNodeWithText("Resume voice").assertIsEnabled().performClick();
  test.onNodeWithText("Close").performClick();
  // Two swipes give two "released" entries. "Resume voice" uses the same callback as "Pause
  // voice", hence "pause".
  EXPECT_EQ(log, "voice released released pause dismiss ");
  // Disables the controls even though the preferences still have the voice on.
  enabled.setValue(false);
  test.waitForIdle();
  test.onNodeWithText("Voice").assertIsNotEnabled();
  test.onNodeWithRole(ui::Role::Slider).assertIsNotEnabled();
}

}  // namespace
}  // namespace talvora::shared::ios
