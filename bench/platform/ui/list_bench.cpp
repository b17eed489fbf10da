// A list of story cards at 390 x 844 dp and density 3, scrolling: every frame moves the list
// on and is composed, laid out and drawn, each phase timed apart in the thread's CPU time.
// With 100 cards or 10,000 (a frame should cost what is on screen, not the list's length),
// with a 1600 x 900 cover per card (24 distinct pictures, each scaled for its box once it has
// been on screen) or, for comparison, a tinted box of the same size in its place.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "bench/platform/ui/frame_phases.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

constexpr int kCovers = 24;

// CPU time of the calling thread: what a frame costs the UI thread, whatever else runs.
using bench::threadCpuMicros;

void BM_ListScrollFrame(benchmark::State& state) {
  testing::UiTest t({.width = Dp(390), .height = Dp(844), .density = 3});
  const std::vector<testing::DemoStory> stories = testing::demoStories(static_cast<int>(state.range(0)));
  const std::vector<ImageBitmap> pictures =
      state.range(1) ? testing::demoPictures(kCovers, 1600, 900) : std::vector<ImageBitmap>{};
  LazyListState* list = nullptr;
  t.setContent([&] {
    list = &rememberLazyListState();
    testing::DemoTheme(false, [&] { testing::StoryListDemo(stories, pictures, *list); });
  });
  Composition& c = t.composition();
  const Size window{1170, 2532};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  // Every card the scroll below passes (it turns back at the fifth) once on screen and its
  // cover scaled: steady scrolling draws pictures already scaled (their first appearance is
  // BM_CoversScrollIn).
  for (int i = 0; i <= 8; ++i) {
    list->scrollToItem(i);
    c.frame(window, &canvas);
    t.waitForIdle();
  }
  list->scrollToItem(0);
  c.frame(window, &canvas);

  float step = 45;  // pixels a frame: a brisk scroll, back and forth over the first cards
  double compose = 0, layout = 0, draw = 0;
  int waiting = 0;
  for (auto _ : state) {
    if (list->firstVisibleItemIndex() >= 4) step = -std::abs(step);
    if (list->scrollBy(step) == 0) step = -step;
    for (int pass = 0; pass < 4 && (c.needsCompose() || c.needsLayout()); ++pass) {
      const double a = threadCpuMicros();
      if (c.needsCompose()) c.recompose();
      const double b = threadCpuMicros();
      if (c.needsLayout()) c.layout(window);
      compose += b - a;
      layout += threadCpuMicros() - b;
    }
    const double d = threadCpuMicros();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    c.draw(canvas);
    cairo_surface_flush(surface);
    draw += threadCpuMicros() - d;
    if (c.imageCache().scaling() > 0) ++waiting;
    t.loop().runCurrent();  // what came back from the workers, as the window's loop takes it
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["compose_us"] = benchmark::Counter(compose, avg);
  state.counters["layout_us"] = benchmark::Counter(layout, avg);
  state.counters["draw_us"] = benchmark::Counter(draw, avg);
  state.counters["first_visible"] = static_cast<double>(list->firstVisibleItemIndex());
  // Frames that drew a cover as its placeholder: none, or the pictures were not all drawn.
  state.counters["frames_waiting"] = static_cast<double>(waiting);
  state.counters["resamplings"] = static_cast<double>(c.imageCache().resamplings());
  state.counters["cache_entries"] = static_cast<double>(c.imageCache().entries());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ListScrollFrame)
    ->ArgNames({"cards", "pictures"})
    ->ArgsProduct({{100, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The worst frame while 24 covers (1600 x 900, never drawn before) scroll into view: the
// list moves 120 pixels a frame through its first 26 cards, each frame drawn as the window
// draws it (the damaged part repainted, one raster thread). Between frames the loop runs what
// came back from the workers, as the window's loop does while it waits for the next frame.
// scaling:0 resamples on the UI thread as the frame draws, for comparison.
void BM_CoversScrollIn(benchmark::State& state) {
  const bool offThread = state.range(0) != 0;
  const std::vector<testing::DemoStory> stories = testing::demoStories(100);
  double worst = 0, total = 0;
  int frames = 0, waited = 0;
  std::uint64_t onThread = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // New pictures every round: nothing of them is in any cache.
      const std::vector<ImageBitmap> pictures = testing::demoPictures(kCovers, 1600, 900);
      testing::UiTest t({.width = Dp(390), .height = Dp(844), .density = 3});
      Composition& c = t.composition();
      c.setRasterParts(1);
      if (!offThread) c.imageCache().scaleOnCaller();
      LazyListState* list = nullptr;
      t.setContent([&] {
        list = &rememberLazyListState();
        testing::DemoTheme(false, [&] { testing::StoryListDemo(stories, pictures, *list); });
      });
      const Size window{1170, 2532};
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
      cairo_t* cr = cairo_create(surface);
      Canvas canvas(cr);
      DamageTracker tracker;
      c.frameDamaged(window, canvas, tracker, Color::transparent());
      state.ResumeTiming();
      while (list->firstVisibleItemIndex() < kCovers + 2) {
        list->scrollBy(120);
        const double start = threadCpuMicros();
        c.frameDamaged(window, canvas, tracker, Color::transparent());
        const double spent = threadCpuMicros() - start;
        worst = std::max(worst, spent);
        total += spent;
        ++frames;
        if (c.imageCache().scaling() > 0) ++waited;
        t.loop().runCurrent();
      }
      onThread += c.imageCache().resamplings();
      state.PauseTiming();
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
    state.ResumeTiming();
  }
  state.counters["worst_frame_ms"] = worst / 1000;
  state.counters["mean_frame_ms"] = frames ? total / frames / 1000 : 0;
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  // Frames drawn while some cover was still being scaled (shown as its placeholder).
  state.counters["frames_waiting"] = benchmark::Counter(waited, benchmark::Counter::kAvgIterations);
  state.counters["ui_thread_resamplings"] = benchmark::Counter(onThread, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CoversScrollIn)->ArgName("scaling")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a cover costs the first time it is drawn at its size: 1600 x 900 into 358 x 180 dp.
void BM_ResampleCover(benchmark::State& state) {
  const std::vector<ImageBitmap> pictures = testing::demoPictures(1, 1600, 900);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 700);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    ScaledImageCache cache;
    Canvas canvas(cr, &cache);
    canvas.drawImage(pictures[0], {48, 48, 1122, 588}, ContentScale::Crop);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ResampleCover)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvora::ui
