/*
 * Builds fixed player states with the same content on each run, so that pictures and timings can
 * be compared. The two URLs tie the parts together: addScenePictures stores pictures under them
 * and midScene's layers ask for them, so the pictures have to be added, and their loader given to
 * the harness, before the screen is shown. harbourScene supplies both the cues being played and
 * the scenes in the transcript. turnArea starts from a shorter midScene and moves it to the end of
 * its playback.
 */
#pragma once
// A scene in the middle of its telling, as the player's pictures and benchmark show it: two
// image layers and a procedural lantern under moonlight, the second cue of a dialogue,
// progress, and a transcript of 50 entries.

#include <string>
#include <vector>

#include "feature/session/engine/session_ui_state.hpp"
#include "feature/session/playback/story_cue.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_fixtures.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_pictures.hpp"

namespace talvora::shared::ios::testing {

inline constexpr const char* kSkyUrl = "https://api.example/media/scene/sky.png";
inline constexpr const char* kHillUrl = "https://api.example/media/scene/hill.png";

inline void addScenePictures(StagePictures& pictures) {
  pictures.add(kSkyUrl, picture(96, 64, [](int x, int y) {
                 // Green rises by 2 per row and blue by 1 every two columns. At the far corner
                 // (95, 63) that adds 126 to 0x20 and 47 to 0x40, so neither channel overflows
                 // into the next.
                 return 0x102040u + (static_cast<std::uint32_t>(y * 2) << 8) + static_cast<std::uint32_t>(x / 2);
               }));
  pictures.add(kHillUrl, picture(
                             96, 32,
                             [](int x, int y) {
                               // A zigzag ridge that repeats every 24 columns: the offset climbs
                               // from 0 at x = 0 to 12 at x = 12 and falls back to 1 at x = 23.
                               // Filling thus starts at row 11 in column 0 and at row 23 in column
                               // 12. The rest has zero alpha, so the sky shows through.
                               return (y > 10 + (x % 24 < 12 ? x % 12 : 12 - x % 12)) ? 0xFF1E3A2Eu : 0x00000000u;
                             },
                             true));
}

inline feature::session::StorySceneDto harbourScene() {
  feature::session::StorySceneDto scene;
  scene.schemaVersion = 1;
  scene.blocks = {{"b1", "narration", "Fog rolls in over the harbour. Somewhere a bell rings twice.", std::nullopt,
                   std::nullopt, std::nullopt},
                  {"b2", "dialogue", "Who goes there? Show yourself, or I will call the watch.", std::nullopt,
                   std::string("Mara"), std::string("wary")}};
  scene.interaction.canContinue = true;
  return scene;
}

inline SessionUiState midScene(int transcriptEntries = 50) {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.sessionStatus = "active";
  const auto scene = harbourScene();
  s.playback.cues = feature::session::buildStoryCues(scene);
  // In range because the scene has two blocks and each gives at least one cue.
  s.playback.cueIndex = 1;
  s.playback.playing = true;
  s.playback.completed = false;
  // Half of the cue's time is left, which puts the playback in the middle of a line.
  s.playback.remainingMs = s.playback.cues[1].durationMs / 2;
  s.progression.progressPercent = 42;
  s.progression.progressLabel = "Chapter 2 · The harbour";
  feature::session::CinematicScene stage;
  stage.lighting = "moonlit";
  stage.layers = {feature::session::SceneLayer{.imageUrl = kSkyUrl, .fit = "cover", .zIndex = 0},
                  feature::session::SceneLayer{.imageUrl = kHillUrl,
                                               .opacity = 0.9f,
                                               .fit = "cover",
                                               .positionY = 0.8f,
                                               .heightRatio = 0.4f,
                                               .zIndex = 1,
                                               .motionMode = "drift",
                                               .motionAmount = 0.3f}};
  feature::session::ProceduralScene procedural;
  procedural.camera = "static";
  procedural.nodes = {
      proceduralNode("lantern", "light", "light.glow", {0.62f, 0.22f, 0.16f, 0.12f}, {"#F2C46D", "#D8C9A3"}, 2)};
  stage.procedural = procedural;
  s.media.scene = stage;
  std::vector<feature::session::TranscriptEntry> entries;
  // Even entries are the listener's and odd ones are scenes, so 50 gives 25 of each and ends with
  // a scene, e49. The keys come from the index and are therefore unique.
  for (int i = 0; i < transcriptEntries; ++i) {
    const std::string key = "e" + std::to_string(i);
    if (i % 2 == 0)
      entries.push_back(
          feature::session::TranscriptEntry::User{key, "I step closer to the water (" + std::to_string(i) + ")."});
    else
      entries.push_back(feature::session::TranscriptEntry::Scene{key, scene, std::nullopt, {}});
  }
  s.transcript.entries = entries;
  // Adds an item ahead of the entries, so with 50 of them the transcript opens at index 50 rather
  // than 49.
  s.transcript.recap = "Earlier: a letter sealed in grey wax brought you back to the harbour.";
  return s;
}

// The scene played: the offered choices and the composer below the stage.
inline SessionUiState turnArea() {
  SessionUiState s = midScene(6);
  // The last cue, to agree with the finished playback set below; midScene left the index at 1.
  s.playback.cueIndex = static_cast<std::int32_t>(s.playback.cues.size()) - 1;
  s.playback.playing = false;
  // The turn controls appear only once the scene is completed and the transcript is closed.
  s.playback.completed = true;
  s.playback.remainingMs = 0;
  // One choice with the extra text and one without, so both forms of the button are drawn.
  s.interaction.choices = {core::model::ChoiceDto{"left", "", "Take the left stair", "", std::string("It creaks")},
                           core::model::ChoiceDto{"right", "", "Call out to Mara", "", std::nullopt}};
  s.interaction.choiceQuestion = "What do you do?";
  // With choices on offer, this is what keeps the free text field; refusing it would leave the
  // choices alone.
  s.interaction.choiceAllowFreeform = true;
  s.interaction.canContinue = true;
  return s;
}

}  // namespace talvora::shared::ios::testing
