// A list of 1,000 story cards at 390 x 844 dp and density 3, scrolling: every frame moves
// the list on and is composed, laid out and drawn, each phase timed apart. With a cover
// picture per card (24 distinct 800 x 450 covers, as an image cache would hold them) and,
// for comparison, with a tinted box of the same size in its place.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <vector>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/testing/demo_screens.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_ListScrollFrame(benchmark::State& state) {
  testing::UiTest t({.width = Dp(390), .height = Dp(844), .density = 3});
  const std::vector<testing::DemoStory> stories = testing::demoStories(1000);
  const std::vector<ImageBitmap> pictures =
      state.range(0) ? testing::demoPictures(8, 1600, 900) : std::vector<ImageBitmap>{};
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
  c.frame(window, &canvas);
  // Every cover once on screen: steady scrolling draws pictures already resampled (the
  // first appearance of each is BM_ResampleCover).
  for (int i = 0; i < 10; ++i) {
    list->scrollToItem(i);
    c.frame(window, &canvas);
  }
  list->scrollToItem(0);
  c.frame(window, &canvas);

  float step = 45;  // pixels a frame: a brisk scroll
  double compose = 0, layout = 0, draw = 0;
  for (auto _ : state) {
    if (list->scrollBy(step) == 0) step = -step;
    const auto t0 = Clock::now();
    for (int pass = 0; pass < 4 && (c.needsCompose() || c.needsLayout()); ++pass) {
      const auto a = Clock::now();
      if (c.needsCompose()) c.recompose();
      const auto b = Clock::now();
      if (c.needsLayout()) c.layout(window);
      compose += micros(b - a);
      layout += micros(Clock::now() - b);
    }
    const auto t1 = Clock::now();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    c.draw(canvas);
    cairo_surface_flush(surface);
    draw += micros(Clock::now() - t1);
    benchmark::DoNotOptimize(t0);
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["compose_us"] = benchmark::Counter(compose, avg);
  state.counters["layout_us"] = benchmark::Counter(layout, avg);
  state.counters["draw_us"] = benchmark::Counter(draw, avg);
  state.counters["first_visible"] = static_cast<double>(list->firstVisibleItemIndex());
  state.counters["resamplings"] = static_cast<double>(c.imageCache().resamplings());
  state.counters["cache_entries"] = static_cast<double>(c.imageCache().entries());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ListScrollFrame)->ArgName("pictures")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
