// The player's pure rules: what the turn controls show and enable, choice keys and
// captions, the progress bar, blank input, the card texts, the transcript's items and
// opening place, whether the voice sounds, and the error line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mobile/shared-ios/screens/player/narration_controls.hpp"
#include "mobile/shared-ios/screens/player/player_screen.hpp"
#include "mobile/shared-ios/screens/player/player_turn_controls.hpp"
#include "mobile/shared-ios/screens/player/transcript/story_cards.hpp"
#include "mobile/shared-ios/screens/player/transcript/story_transcript_sheet.hpp"
#include "player_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using core::model::ChoiceDto;
using core::model::VoicePlaybackLine;
using feature::session::NarrationPreferences;
using feature::session::ProvisionalSceneBlock;
using feature::session::SessionUiState;
using feature::session::StoryCue;
using feature::session::TranscriptEntry;

// Each row changes a ready session in one respect and gives all eight flags in the order the
// struct declares them. Reading down the columns shows the rules: the first flag needs a finished
// scene and a closed transcript, the third is the one that drops while a turn is in flight, and
// the last is set for a paused session alone.
TEST(PlayerTurnRules, WhatIsShownAndEnabled) {
  struct Case {
    const char* name;
    std::function<void(SessionUiState&)> change;
    PlayerTurnRules expected;
  };
  // The functions take the state by reference and edit it in place; the first row edits nothing
  // and serves as the baseline for the others.
  const Case cases[] = {
      {"ready", [](SessionUiState&) {}, {true, true, true, true, true, false, true, false}},
      {"still playing",
       [](SessionUiState& s) { s.playback.completed = false; },
       {false, true, true, true, false, false, true, false}},
      {"transcript open",
       [](SessionUiState& s) { s.playback.transcriptOpen = true; },
       {false, true, true, true, false, false, true, false}},
      {"turn in flight",
       [](SessionUiState& s) { s.interaction.turnInFlight = true; },
       {true, true, false, true, true, false, true, false}},
      {"offline, parked turns",
       [](SessionUiState& s) {
         // The one row where the sixth flag is on. It sets both fields together, so it does not
         // tell which of them the flag depends on.
         s.lifecycle.offline = true;
         s.interaction.pendingRetry = true;
       },
       {true, false, false, true, false, true, true, false}},
      {"loading",
       [](SessionUiState& s) { s.lifecycle.loading = true; },
       {true, false, false, true, false, false, true, false}},
      {"load failed",
       [](SessionUiState& s) { s.lifecycle.loadFailed = true; },
       {true, false, false, true, false, false, true, false}},
      {"story complete",
       [](SessionUiState& s) { s.progression.storyComplete = true; },
       {true, false, false, true, false, false, true, false}},
      {"paused session",
       [](SessionUiState& s) { s.lifecycle.sessionStatus = "paused"; },
       {true, false, false, true, false, false, true, true}},
      {"ended session",
       [](SessionUiState& s) { s.lifecycle.sessionStatus = "ended"; },
       {true, false, false, true, false, false, false, false}},
      {"no status",
       [](SessionUiState& s) { s.lifecycle.sessionStatus.reset(); },
       {true, false, false, true, false, false, false, false}},
      {"status in capitals",
       [](SessionUiState& s) { s.lifecycle.sessionStatus = "Active"; },
       {true, false, false, true, false, false, false, false}},
      {"decision required",
       [](SessionUiState& s) { s.interaction.decisionRequired = true; },
       {true, true, true, true, false, false, true, false}},
      {"choices only",
       [](SessionUiState& s) {
         // The fourth flag goes off only here, where there are choices and free text is refused.
         // The last row refuses free text with no choices and keeps the flag on, so the listener
         // is not left without a way to answer.
         s.interaction.choices = {ChoiceDto{"c1", "", "Go", "", std::nullopt}};
         s.interaction.choiceAllowFreeform = false;
       },
       {true, true, true, false, true, false, true, false}},
      {"choices and free text",
       [](SessionUiState& s) {
         s.interaction.choices = {ChoiceDto{"c1", "", "Go", "", std::nullopt}};
         s.interaction.choiceAllowFreeform = true;
       },
       {true, true, true, true, true, false, true, false}},
      {"no choices, free text refused",
       [](SessionUiState& s) { s.interaction.choiceAllowFreeform = false; },
       {true, true, true, true, true, false, true, false}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, which would otherwise point at the same line for each row.
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that no change leaks into the next one.
    SessionUiState s = testing::readyForATurn();
    c.change(s);
    EXPECT_EQ(playerTurnRules(s), c.expected);
  }
}

TEST(PlayerTurnRules, ChoiceKeysCaptionsAndTheCheckMark) {
  const ChoiceDto byId{"", "door", "", "Open the door 🚪", "Loud"};
  const ChoiceDto both{"c-7", "ignored", "Run 🏃‍♀️", "label", std::nullopt};
  EXPECT_EQ(choiceKey(byId), "door");
  EXPECT_EQ(choiceCaption(byId), "Open the door 🚪");
  EXPECT_EQ(choiceKey(both), "c-7");
  EXPECT_EQ(choiceCaption(both), "Run 🏃‍♀️");
  EXPECT_EQ(choiceButtonText(byId, std::nullopt), "Open the door 🚪");
  EXPECT_EQ(choiceButtonText(byId, std::string("door")), "\u2713 Open the door 🚪");
  // The mark goes by the key alone: "ignored" is the second field of this choice, but its key is
  // "c-7", so no check mark appears.
  EXPECT_EQ(choiceButtonText(both, std::string("ignored")), "Run 🏃‍♀️");
  EXPECT_EQ(choiceButtonText(both, std::string("c-7")), "\u2713 Run 🏃‍♀️");
}

TEST(PlayerTurnRules, ProgressFractionAndBlankInput) {
  // An absent percentage stays absent, which keeps "unknown" apart from a real 0.
  EXPECT_EQ(progressFraction(std::nullopt), std::nullopt);
  // Percent becomes a fraction by dividing by 100 and is then held within 0 to 1, so 150 gives 1
  // and -5 gives 0.
  EXPECT_FLOAT_EQ(*progressFraction(37.5), 0.375f);
  EXPECT_EQ(*progressFraction(150), 1.0f);
  EXPECT_EQ(*progressFraction(-5), 0.0f);
  EXPECT_EQ(*progressFraction(0), 0.0f);
  // NaN compares false with everything, so a plain clamp would let it through; it has to end up as
  // 0 by a rule of its own.
  EXPECT_EQ(*progressFraction(std::numeric_limits<double>::quiet_NaN()), 0.0f);
  EXPECT_EQ(*progressFraction(std::numeric_limits<double>::infinity()), 1.0f);

  // Blank covers Unicode spaces as well: the no-break, ideographic and em spaces take several
  // bytes in UTF-8, so a byte-wise isspace test would not do.
  for (const char* blank : {"", "   ", "\t\n", "\u00A0\u3000\u2003"}) EXPECT_TRUE(isBlankInput(blank)) << blank;
  // U+200B draws nothing, yet Unicode does not class it as white space, so it counts as text.
  for (const char* text : {" a ", "🙂", "  🏳️‍🌈  ", "\u200B"}) EXPECT_FALSE(isBlankInput(text)) << text;
}

TEST(StoryCards, SpeakerLinesQuotesAndTypes) {
  using O = std::optional<std::string>;
  // The separator appears only when both parts are present, so a lone name or emotion stands
  // without a stray dot.
  EXPECT_EQ(sceneSpeakerLine(O("Mira"), O("wary")), "Mira \u00B7 wary");
  EXPECT_EQ(sceneSpeakerLine(O("Mira"), std::nullopt), "Mira");
  EXPECT_EQ(sceneSpeakerLine(std::nullopt, O("wary")), "wary");
  EXPECT_EQ(sceneSpeakerLine(std::nullopt, std::nullopt), "");
  EXPECT_EQ(sceneSpeakerLine(O("👩‍🚀"), O("😮")), "👩‍🚀 \u00B7 😮");
  EXPECT_EQ(sceneSpeakerLine(O(""), O("")), " \u00B7 ");  // present but empty: shown as sent
  EXPECT_EQ(quotedDialogue(""), "\u201C\u201D");
  // The curly quotes wrap the text as it is; the outer spaces are kept.
  EXPECT_EQ(quotedDialogue(" hi 🌊 "), "\u201C hi 🌊 \u201D");
  EXPECT_TRUE(isDialogueBlock("dialogue"));
  // The type must match exactly: a capital letter or a trailing space makes it something other
  // than dialogue.
  for (const char* other : {"Dialogue", "narration", "", "dialogue "}) EXPECT_FALSE(isDialogueBlock(other)) << other;

  ProvisionalSceneBlock block{0, "", "dialogue", "…", std::string("Mira"), std::nullopt, std::string("wary")};
  EXPECT_EQ(provisionalSpeakerLine(block), "Mira");  // never the emotion
  // The emotion is still set here, so the empty result shows that it does not stand in for a
  // missing speaker.
  block.speaker.reset();
  EXPECT_EQ(provisionalSpeakerLine(block), std::nullopt);
  // The speaker is put back first, so that the next empty result can only come from the changed
  // type.
  block.speaker = "Mira";
  block.type = "narration";
  EXPECT_EQ(provisionalSpeakerLine(block), std::nullopt);
}

// Turns the list into one string, such as "recap e0 e1", so a single comparison covers both order
// and count, and a failure prints the whole list. An item without a key is written as <empty>.
std::string describe(const std::vector<TranscriptItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += " ";
    out += item.key ? *item.key : std::string("<empty>");
  }
  return out;
}

// The transcript opens at its last entry, counted among all items. Three entries give 2, and a
// recap in front moves that to 3; without entries the index is 0, even when a recap comes first.
TEST(TranscriptItems, OrderKeysAndOpeningIndex) {
  const TranscriptEntry user = TranscriptEntry::User{"e0", "Hello"};
  const TranscriptEntry scene = TranscriptEntry::Scene{"e1", {}, std::nullopt, {}};
  const TranscriptEntry passive = TranscriptEntry::PassiveContinue{"e2"};
  struct Case {
    const char* name;
    std::function<void(SessionUiState&)> change;
    std::string items;
    int index;
  };
  const Case cases[] = {
      {"nothing yet", [](SessionUiState&) {}, "<empty>", 0},
      {"written while empty",
       [](SessionUiState& s) { s.transcript.provisionalSceneBlocks = {ProvisionalSceneBlock{}}; },
       "<empty> provisional-scene", 0},
      {"recap only", [](SessionUiState& s) { s.transcript.recap = "Before"; }, "recap <empty>", 0},
      {"three entries",
       [&](SessionUiState& s) {
         s.transcript.entries = {user, scene, passive};
       },
       "e0 e1 e2", 2},
      {"three entries and a recap",
       [&](SessionUiState& s) {
         s.transcript.entries = {user, scene, passive};
         s.transcript.recap = "Before";
       },
       "recap e0 e1 e2", 3},
      {"finished with a cliffhanger",
       [&](SessionUiState& s) {
         // With one entry the index stays 0: the cliffhanger and the closing item follow the
         // entries and do not move the opening place.
         s.transcript.entries = {user};
         s.progression.cliffhanger = "To be continued";
         s.progression.storyComplete = true;
       },
       "e0 cliffhanger story-complete", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults, since the items and the index are checked against the transcript
    // and progression fields alone.
    SessionUiState s;
    c.change(s);
    EXPECT_EQ(describe(transcriptItems(s)), c.items);
    EXPECT_EQ(transcriptInitialIndex(s), c.index);
  }
}

TEST(NarrationRules, VoiceOnAndWhenItSounds) {
  // The three channel switches start on and only the overall one is off, so turning on `enabled`
  // is enough to make the voice count as on.
  NarrationPreferences p = defaultPlayerNarrationPreferences();
  EXPECT_FALSE(voiceOn(p));  // narration is off until the listener's settings say otherwise
  EXPECT_EQ(p.voiceVolume, 0.8f);
  EXPECT_TRUE(p.voiceEnabled && p.musicEnabled && p.ambienceEnabled);
  p.enabled = true;
  EXPECT_TRUE(voiceOn(p));
  feature::session::StoryPlaybackState playing;
  // The base that sounds. Each copy below changes a single field of it, so each silent result has
  // one cause.
  playing.completed = false;
  playing.playing = true;
  EXPECT_TRUE(storyVoicePlaying(playing, p, false));
  // The same playback and settings as the line before; the last argument alone silences the voice.
  EXPECT_FALSE(storyVoicePlaying(playing, p, true));
  auto paused = playing;
  paused.paused = true;
  EXPECT_FALSE(storyVoicePlaying(paused, p, false));
  auto behindTranscript = playing;
  behindTranscript.transcriptOpen = true;
  EXPECT_FALSE(storyVoicePlaying(behindTranscript, p, false));
  auto done = playing;
  done.completed = true;
  EXPECT_FALSE(storyVoicePlaying(done, p, false));
  // Left to the end because it changes the settings that all the checks above share and need
  // switched on.
  p.voiceEnabled = false;
  EXPECT_FALSE(storyVoicePlaying(playing, p, false));
}

TEST(PlayerErrorText, TheServicesMessageOrTheGenericText) {
  using core::common::AppError;
  EXPECT_EQ(playerErrorText(AppError::Api{"X", "Session ended 🛑", 409, std::nullopt}, "generic"),
            "Session ended 🛑");
  // An empty message, or one made only of spaces including the no-break space, falls back to the
  // generic text rather than showing an empty error line.
  EXPECT_EQ(playerErrorText(AppError::Api{"X", "", 409, std::nullopt}, "generic"), "generic");
  EXPECT_EQ(playerErrorText(AppError::Api{"X", " \u00A0\t", 409, std::nullopt}, "generic"), "generic");
  // These kinds are built here without a message, so the generic text is all there is to show.
  EXPECT_EQ(playerErrorText(AppError::Network{}, "generic"), "generic");
  EXPECT_EQ(playerErrorText(AppError::Unknown{}, "generic"), "generic");
}

}  // namespace
}  // namespace talvora::shared::ios
