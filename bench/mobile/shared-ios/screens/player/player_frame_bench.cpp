// A frame of the player at 390 x 844 dp and density 3 while a scene with image layers and
// a procedural light plays: recomposition, layout and drawing timed apart, with the
// 50-entry transcript closed and open (range 1).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <thread>

#include "platform/ui/draw/damage.hpp"

#include "tests/mobile/shared-ios/screens/player/player_fixture.hpp"
#include "tests/mobile/shared-ios/screens/player/player_scenes.hpp"

namespace talvora::shared::ios {
namespace {

using testing::PlayerHarness;

struct Fixture {
  testing::StagePictures pictures;
  PlayerHarness h;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);

  explicit Fixture(bool transcriptOpen) {
    testing::addScenePictures(pictures);
    h.images = pictures.loader;
    h.session.prepare = [](testing::FakeSessionTransport& t) { testing::serveScene(t, {"Fog."}); };
    h.show();
    auto s = testing::midScene(50);
    s.playback.transcriptOpen = transcriptOpen;
    testing::seed(h.controller(), s);
    // The pictures decode on the worker pool.
    for (int i = 0; i < 100; ++i) {
      h.test.waitForIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    h.test.render();
  }
  ~Fixture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  ui::Composition& composition() { return h.test.composition(); }
  ui::Size window() const { return {1170, 2532}; }
};

void BM_PlayerRecompose(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  for (auto _ : state) {
    f.composition().invalidate(ui::Phase::Composition);
    f.composition().recompose();
  }
}
BENCHMARK(BM_PlayerRecompose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlayerLayout(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  for (auto _ : state) f.composition().layout(f.window());
}
BENCHMARK(BM_PlayerLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlayerDraw(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  ui::Canvas canvas(f.cr);
  for (auto _ : state) {
    cairo_set_source_rgb(f.cr, 1, 1, 1);
    cairo_paint(f.cr);
    f.composition().draw(canvas);
    cairo_surface_flush(f.surface);
  }
}
BENCHMARK(BM_PlayerDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What a frame costs while the story plays, as the window host draws it: the frame clock
// advances the playback, the screen recomposes, lays out and repaints only what changed on
// the surface it keeps.
void BM_PlayerPlayingFrame(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  ui::Canvas canvas(f.cr);
  ui::DamageTracker tracker;
  f.composition().frameDamaged(f.window(), canvas, tracker, ui::Color::white());
  double repainted = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto s = f.h.controller().state().value();
    if (!s.playback.playing || s.playback.completed) {
      state.PauseTiming();
      auto again = testing::midScene(50);
      again.playback.transcriptOpen = state.range(0) != 0;
      testing::seed(f.h.controller(), again);
      f.h.test.waitForIdle();
      state.ResumeTiming();
    }
    f.h.controller().advanceStoryPlayback(16);
    f.h.test.loop().runCurrent();  // the screen's collector takes the new state
    repainted += f.composition().frameDamaged(f.window(), canvas, tracker, ui::Color::white()).area();
    ++frames;
  }
  state.counters["repainted_px"] = frames ? repainted / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_PlayerPlayingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The worst frame of the telling: the next cue comes on stage, so the caption repaints.
void BM_PlayerCueChangeFrame(benchmark::State& state) {
  Fixture f(false);
  ui::Canvas canvas(f.cr);
  ui::DamageTracker tracker;
  f.composition().frameDamaged(f.window(), canvas, tracker, ui::Color::white());
  double repainted = 0;
  std::int64_t frames = 0;
  int i = 0;
  for (auto _ : state) {
    if (i++ % 2 == 0)
      f.h.controller().nextStoryCue();
    else
      f.h.controller().previousStoryCue();
    f.h.test.loop().runCurrent();
    repainted += f.composition().frameDamaged(f.window(), canvas, tracker, ui::Color::white()).area();
    ++frames;
  }
  state.counters["repainted_px"] = frames ? repainted / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_PlayerCueChangeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvora::shared::ios
