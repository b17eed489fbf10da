// A frame of the player at 390 x 844 dp and density 3 while a scene with image layers and
// a procedural light plays, with the 50-entry transcript closed and open (range 1).
//
// The frames a playing story makes are drawn as the window host draws them: onto a surface
// kept from frame to frame, repainting only what changed. Each reports its recomposition,
// layout and drawing apart (the main thread's CPU per frame, counters recompose_us,
// layout_us, draw_us; the benchmark's own time is the whole frame, the controller's step
// included), the drawing and the frame in wall time and in all threads' CPU beside them
// (draw_wall_us, draw_cpu_us, frame_wall_us, frame_cpu_us), and the pixels it repainted. Each checks first that the
// scene's pictures arrived.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <thread>

#include "bench/platform/ui/frame_phases.hpp"
#include "platform/ui/draw/damage.hpp"

#include "tests/mobile/shared-ios/screens/player/player_fixture.hpp"
#include "tests/mobile/shared-ios/screens/player/player_scenes.hpp"

namespace talvora::shared::ios {
namespace {

using testing::PlayerHarness;

struct SceneOptions {
  bool transcriptOpen = false;
  bool driftingCamera = false;
};

testing::SessionUiState sceneFor(const SceneOptions& options) {
  auto s = testing::midScene(50);
  s.playback.transcriptOpen = options.transcriptOpen;
  if (options.driftingCamera) {
    feature::session::CinematicScene stage = s.media.scene.get();
    stage.procedural->camera = "drift";
    s.media.scene = stage;
  }
  return s;
}

struct Fixture {
  testing::StagePictures pictures;
  PlayerHarness h;
  SceneOptions options;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);
  ui::Canvas canvas{cr};
  ui::DamageTracker tracker;
  ui::bench::FramePhases phases;
  bool picturesArrived = false;

  explicit Fixture(SceneOptions sceneOptions) : options(sceneOptions) {
    testing::addScenePictures(pictures);
    h.images = pictures.loader;
    h.session.prepare = [](testing::FakeSessionTransport& t) { testing::serveScene(t, {"Fog."}); };
    h.show();
    testing::seed(h.controller(), sceneFor(options));
    // The pictures decode on the worker pool; the frames are timed only with them on stage.
    for (int i = 0; i < 1000 && !picturesArrived; ++i) {
      h.test.waitForIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Both decoded, each for the box it is drawn in (so cached under that size).
      picturesArrived = pictures.memory->count() >= 2;
    }
    h.test.waitForIdle();
    h.test.render();
    composition().frameDamaged(window(), canvas, tracker, ui::Color::white());
  }
  ~Fixture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  ui::Composition& composition() { return h.test.composition(); }
  ui::Size window() const { return {1170, 2532}; }

  // A story that played to its end starts over (untimed).
  void keepPlaying(benchmark::State& state) {
    const auto& s = h.controller().state().value();
    if (s.playback.playing && !s.playback.completed) return;
    state.PauseTiming();
    testing::seed(h.controller(), sceneFor(options));
    h.test.waitForIdle();
    frame();
    state.ResumeTiming();
  }

  // What the window host does for a frame (Composition::frameDamaged), phase by phase.
  void frame() { phases.frame(composition(), window(), canvas, tracker, ui::Color::white()); }

  bool ready(benchmark::State& state) const {
    if (!picturesArrived) state.SkipWithError("the scene's pictures did not arrive");
    return picturesArrived;
  }
};

// A whole repaint of the screen: everything recomposed, laid out and drawn.
void BM_PlayerRecompose(benchmark::State& state) {
  Fixture f({.transcriptOpen = state.range(0) != 0});
  if (!f.ready(state)) return;
  for (auto _ : state) {
    f.composition().invalidate(ui::Phase::Composition);
    f.composition().recompose();
  }
}
BENCHMARK(BM_PlayerRecompose)->ArgName("transcript")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlayerLayout(benchmark::State& state) {
  Fixture f({.transcriptOpen = state.range(0) != 0});
  if (!f.ready(state)) return;
  for (auto _ : state) f.composition().layout(f.window());
}
BENCHMARK(BM_PlayerLayout)->ArgName("transcript")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlayerDraw(benchmark::State& state) {
  Fixture f({.transcriptOpen = state.range(0) != 0});
  if (!f.ready(state)) return;
  for (auto _ : state) {
    cairo_set_source_rgb(f.cr, 1, 1, 1);
    cairo_paint(f.cr);
    f.composition().draw(f.canvas);
    cairo_surface_flush(f.surface);
  }
}
BENCHMARK(BM_PlayerDraw)->ArgName("transcript")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Frames while the story plays: the frame clock advances the playback (the drifting hill
// layer moves), the screen's collector takes the new state, and the frame is drawn.
void playingFrames(benchmark::State& state, SceneOptions options) {
  Fixture f(options);
  if (!f.ready(state)) return;
  for (auto _ : state) {
    f.keepPlaying(state);
    f.h.controller().advanceStoryPlayback(16);
    f.h.test.loop().runCurrent();
    f.frame();
  }
  f.phases.report(state);
}

void BM_PlayerPlayingFrame(benchmark::State& state) { playingFrames(state, {.transcriptOpen = state.range(0) != 0}); }
BENCHMARK(BM_PlayerPlayingFrame)->ArgName("transcript")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same with the procedural scene's camera drifting: every node moves each frame.
void BM_PlayerDriftFrame(benchmark::State& state) {
  playingFrames(state, {.transcriptOpen = state.range(0) != 0, .driftingCamera = true});
}
BENCHMARK(BM_PlayerDriftFrame)->ArgName("transcript")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The worst frame of the telling: the next cue comes on stage, so the caption repaints.
void BM_PlayerCueChangeFrame(benchmark::State& state) {
  Fixture f({});
  if (!f.ready(state)) return;
  int i = 0;
  for (auto _ : state) {
    if (i++ % 2 == 0)
      f.h.controller().nextStoryCue();
    else
      f.h.controller().previousStoryCue();
    f.h.test.loop().runCurrent();
    f.frame();
  }
  f.phases.report(state);
}
BENCHMARK(BM_PlayerCueChangeFrame)->Unit(benchmark::kMicrosecond);

// A frame that repaints everything (the window was resized or uncovered): recomposed, laid
// out and drawn whole, by the raster threads; wall time, and CPU summed over the threads.
void BM_PlayerFullRepaintFrame(benchmark::State& state) {
  Fixture f({.transcriptOpen = state.range(0) != 0});
  if (!f.ready(state)) return;
  for (auto _ : state) {
    f.keepPlaying(state);
    f.h.controller().advanceStoryPlayback(16);
    f.h.test.loop().runCurrent();
    f.composition().invalidate(ui::Phase::Composition);
    f.tracker.reset();
    f.frame();
  }
  f.phases.report(state);
}
BENCHMARK(BM_PlayerFullRepaintFrame)
    ->ArgName("transcript")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The reference for the full repaint, in the same run: one thread filling the window with an
// opaque colour.
void BM_PlayerOpaqueWindowFill(benchmark::State& state) {
  Fixture f({});
  if (!f.ready(state)) return;
  ui::bench::opaqueWindowFill(state, f.cr);
}
BENCHMARK(BM_PlayerOpaqueWindowFill)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvora::shared::ios
