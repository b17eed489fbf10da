// A frame of the player's stage at 390 x 844 dp and density 3 while a scene plays: three
// image layers (one drifting, one blurred), a procedural stage of a dozen nodes with a
// drifting camera and a focused node, the caption and the controls bar. Each iteration
// moves the playback on by one frame (16 ms), so the layers and the camera move.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mobile/shared-ios/screens/stage/ios_procedural_scene.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_fixtures.hpp"
#include "tests/mobile/shared-ios/screens/stage/stage_pictures.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::CinematicScene;
using feature::session::ProceduralCue;
using feature::session::ProceduralScene;
using feature::session::SceneLayer;
using feature::session::SessionUiState;

// The same string names a picture in the fixture's loader and in a layer's imageUrl, so both sides
// must use these constants to match.
const std::string kSky = "https://cdn.example/sky.png";
const std::string kHill = "https://cdn.example/hill.png";
const std::string kMist = "https://cdn.example/mist.png";

ProceduralScene harbour(bool moving) {
  ProceduralScene p;
  p.sceneId = "harbour";
  p.seed = 42;
  p.camera = moving ? "drift" : "static";
  const char* types[][2] = {{"light", "light.glow"},
                            {"prop", "prop.object"},
                            {"clue", "prop.document"},
                            {"prop", "prop.artifact"},
                            {"prop", "prop.symbol"},
                            {"vegetation", "vegetation.canopy"},
                            {"furnishing", "furnishing.seating"},
                            {"character", "character.figure"},
                            {"particle", "particle.fog"},
                            {"architecture", "architecture.room"},
                            {"light", "light.glow"},
                            {"prop", "prop.object"}};
  // The bound must equal the number of rows in types. Row i = 2 becomes node n12 at x = 0.2, y =
  // 0.34; the last, n21, starts at x = 0.875, and y cycles through four heights from 0.30 to 0.36.
  for (int i = 0; i < 12; ++i) {
    const float x = 0.05f + 0.075f * static_cast<float>(i);
    p.nodes.push_back(testing::proceduralNode("n" + std::to_string(10 + i), types[i][0], types[i][1],
                                              {x, 0.3f + 0.02f * static_cast<float>(i % 4), 0.12f, 0.16f},
                                              {"#FFC060", "#FFE0A0", "#203040"}, i));
  }
  // Both cues find their node by id: n12 is row i = 2, the clue. Reordering the rows or changing
  // the id base of 10 moves the focus to another node, or to none.
  p.cues = {ProceduralCue{"focus", "n12", 0, "b2"}, ProceduralCue{"reveal", "n12", 0, "b2"}};
  return p;
}

SessionUiState scenePlaying(bool movingCamera, bool blurredMist) {
  auto s = testing::playingState();
  s.playback.cueIndex = 2;
  // Fixture::step() counts down from the same 1800, so the two numbers have to change together.
  s.playback.remainingMs = 1800;
  CinematicScene scene;
  scene.lighting = "moonlit";
  SceneLayer sky{.imageUrl = kSky, .zIndex = 0};
  // With the blur off the mist layer stays in the scene at the same size and opacity, so runs with
  // and without it differ by the blur alone.
  SceneLayer mist{.imageUrl = kMist,
                  .opacity = 0.6f,
                  .blur = blurredMist ? 6.0f : 0.0f,
                  .positionY = 0.45f,
                  .heightRatio = 0.3f,
                  .zIndex = 1};
  SceneLayer hill{.imageUrl = kHill, .scale = 1.1f, .positionY = 0.8f, .heightRatio = 0.4f, .zIndex = 2};
  hill.motionMode = "drift";
  hill.motionAmount = 0.4f;
  // The list takes copies of the layers, so the hill's motion has to be set before this line.
  scene.layers = {sky, mist, hill};
  scene.procedural = harbour(movingCamera);
  s.media.scene = scene;
  return s;
}

// Member order matters: base is read from state, and cr is made from surface. The content captures
// this and the cairo pointers are owned here, so a fixture must stay where it was built and not be
// copied.
struct Fixture {
  testing::StagePictures pictures;
  ui::testing::UiTest test;
  ui::MutableState<SessionUiState> state;
  SessionUiState base;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);
  std::int64_t frame = 0;

  explicit Fixture(bool movingCamera = true, bool blurredMist = true)
      : state(scenePlaying(movingCamera, blurredMist)), base(state.peek()) {
    // The blue byte grows by one every 8 rows: y = 843 adds 105, giving 0xb1, so it never carries
    // into green.
    pictures.add(kSky,
                 testing::picture(390, 844, [](int, int y) { return 0x202848u + static_cast<std::uint32_t>(y / 8); }));
    pictures.add(kMist,
                 testing::picture(390, 250, [](int x, int) { return 0xc0c8d0u ^ static_cast<std::uint32_t>(x); }));
    // The ridge is a sine between rows 30 and 90: pixels above it are fully transparent, those
    // below opaque, so the layers behind show through the top of the picture.
    pictures.add(
        kHill,
        testing::picture(
            390, 340, [](int x, int y) { return y < 60 + 30 * std::sin(x / 50.0) ? 0x00000000u : 0xff15202au; }, true));
    // Reading state.value() inside the content ties it to the state: the setValue() in step() is
    // what gives the next recompose work to do.
    test.setContent([this] {
      ui::CompositionLocalProvider({platform::image::LocalImageLoader.provides(pictures.loader)}, [&] {
        TalvoraTheme(true, [&] {
          IosStoryPlaybackStage(
              state.value(), [] {}, [] {}, [] {}, [] {}, [](float) {}, [](feature::session::StoryPlaybackMode) {}, true,
              true, true, [] {}, [] {}, [] {}, [] {}, ui::Modifier().fillMaxSize());
        });
      });
    });
    test.advanceTimeBy(500);  // the pictures load
    // One render before any timed loop keeps the first composition of the stage out of the
    // figures.
    test.render();
  }
  ~Fixture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // One frame of playback later.
  void step() {
    // Each step starts from the untouched base, so only the remaining time differs between frames.
    // Frame 1 leaves 1784 ms, frame 112 leaves 8, and frame 113 wraps to 1792. The value stays
    // between 8 and 1800, so the cue never runs out however many iterations are run.
    SessionUiState s = base;
    s.playback.remainingMs = 1800 - (++frame * 16) % 1800;
    state.setValue(std::move(s));
  }
  // 390 x 844 dp at density 3, in pixels; it must agree with the size of the surface above.
  ui::Size window() const { return {1170, 2532}; }
};

// The step is timed too, so the figure includes copying the session state.
void BM_StageRecompose(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.step();
    f.test.composition().recompose();
  }
}
BENCHMARK(BM_StageRecompose)->Unit(benchmark::kMicrosecond);

void BM_StageLayout(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // The new state and its recomposition are prepared off the clock; without them layout would
    // meet an unchanged tree on every pass.
    state.PauseTiming();
    f.step();
    f.test.composition().recompose();
    state.ResumeTiming();
    f.test.composition().layout(f.window());
  }
}
BENCHMARK(BM_StageLayout)->Unit(benchmark::kMicrosecond);

void BM_StageDraw(benchmark::State& state) {
  Fixture f;
  ui::Canvas canvas(f.cr);
  for (auto _ : state) {
    state.PauseTiming();
    f.step();
    f.test.composition().recompose();
    f.test.composition().layout(f.window());
    // The surface is reused, so the previous frame is painted over first, here off the clock.
    cairo_set_source_rgb(f.cr, 0, 0, 0);
    cairo_paint(f.cr);
    state.ResumeTiming();
    f.test.composition().draw(canvas);
    // The flush completes any pending drawing to the surface while the clock still runs.
    cairo_surface_flush(f.surface);
  }
}
BENCHMARK(BM_StageDraw)->Unit(benchmark::kMicrosecond);

// What a frame of a playing scene costs: the new state recomposes, lays out and draws.
void BM_StageFrame(benchmark::State& state) {
  Fixture f(state.range(0) != 0, state.range(1) != 0);
  ui::Canvas canvas(f.cr);
  for (auto _ : state) {
    f.step();
    cairo_set_source_rgb(f.cr, 0, 0, 0);
    cairo_paint(f.cr);
    // Runs all the phases in one call. Unlike in BM_StageDraw, the black fill before it is timed
    // as well.
    f.test.composition().frame(f.window(), &canvas);
  }
}
// Neighbouring rows differ in one argument: the first two show what the camera costs, the last two
// what the blur costs.
BENCHMARK(BM_StageFrame)
    ->ArgNames({"moving_camera", "blur"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// The same onto a surface kept from frame to frame, as the window draws: only what changed
// is repainted (the drifting hill, the moving camera's nodes, and every blur they touch).
void BM_StageFrameDamaged(benchmark::State& state) {
  Fixture f(state.range(0) != 0, state.range(1) != 0);
  ui::Canvas canvas(f.cr);
  ui::DamageTracker tracker;
  // A fresh tracker has no earlier frame to compare with, so the whole window is painted once
  // here, outside both the timing and the repainted sum.
  f.test.composition().frameDamaged(f.window(), canvas, tracker, ui::Color::black());
  double repainted = 0;
  for (auto _ : state) {
    f.step();
    repainted += f.test.composition().frameDamaged(f.window(), canvas, tracker, ui::Color::black()).area();
    cairo_surface_flush(f.surface);
  }
  // Mean area per frame, to be held against the full window's 2,962,440 pixels. The max keeps the
  // divisor from being zero.
  state.counters["repainted_px"] = repainted / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_StageFrameDamaged)
    ->ArgNames({"moving_camera", "blur"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// The procedural view alone: a still camera reuses its draw list, a moving one rebuilds it.
void BM_ProceduralView(benchmark::State& state) {
  const ProceduralScene scene = harbour(state.range(0) != 0);
  ui::testing::UiTest test;
  ui::MutableState<std::int64_t> elapsed(0);
  test.setContent([&] { IosProceduralScene(scene, elapsed.value(), true, true, ui::Modifier().fillMaxSize()); });
  for (auto _ : state) {
    // The content reads elapsed, so each 16 ms advance makes it recompose while the scene itself
    // stays the same. No layout or drawing follows, so neither is in the figure.
    elapsed.setValue(elapsed.peek() + 16);
    test.composition().recompose();
  }
}
BENCHMARK(BM_ProceduralView)->ArgName("moving_camera")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvora::shared::ios
