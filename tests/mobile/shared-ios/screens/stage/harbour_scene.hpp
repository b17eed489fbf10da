#pragma once
// The stage mid-scene as a reader sees it: a night sky and a drifting hill with a lit
// window, a focused lantern on the procedural stage, the dimmed line, the speaker and the
// caption; and the pictures behind it.

#include <cmath>
#include <string>

#include "tests/mobile/shared-ios/screens/stage/stage_fixtures.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_pictures.hpp"

namespace talvora::shared::ios::testing {

inline const std::string kSky = "https://cdn.example/sky.png";
inline const std::string kHill = "https://cdn.example/hill.png";

inline void addHarbourPictures(StagePictures& pictures) {
  pictures.add(kSky, picture(390, 600, [](int, int y) {
                 const int t = y * 255 / 600;
                 return static_cast<std::uint32_t>((20 + t / 3) << 16 | (24 + t / 4) << 8 | (60 + t / 3));
               }));
  pictures.add(kHill, picture(
                          390, 200,
                          [](int x, int y) {
                            const double ridge = 60 + 30 * std::sin(x / 50.0);
                            if (y < ridge) return 0x00000000u;
                            if (x > 250 && x < 262 && y > ridge + 20 && y < ridge + 34) return 0xffffc060u;
                            return 0xff15202au;
                          },
                          true));
}

inline SessionUiState harbourMidScene() {
  auto s = playingState();
  s.playback.cueIndex = 2;
  s.playback.remainingMs = 900;
  feature::session::CinematicScene scene;
  scene.lighting = "moonlit";
  feature::session::SceneLayer sky{.imageUrl = kSky, .zIndex = 0};
  feature::session::SceneLayer hill{.imageUrl = kHill, .positionY = 0.8f, .heightRatio = 0.4f, .zIndex = 1};
  hill.scale = 1.1f;  // wide enough that its drift shows no edge
  hill.motionMode = "drift";
  hill.motionAmount = 0.4f;
  scene.layers = {hill, sky};
  feature::session::ProceduralScene p;
  p.sceneId = "harbour";
  p.camera = "drift";
  p.nodes = {proceduralNode("lantern", "light", "light.glow", {0.62f, 0.22f, 0.16f, 0.12f}, {"#FFC060", "#FFE0A0"}, 2)};
  p.cues = {feature::session::ProceduralCue{"focus", "lantern", 0, "b2"}};
  scene.procedural = p;
  s.media.scene = scene;
  return s;
}

}  // namespace talvora::shared::ios::testing
