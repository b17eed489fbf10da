// A story-list screen of about 300 nodes (cards with a picture, texts and three buttons) at
// 390 x 844 dp and density 3: recomposition, layout and drawing timed apart.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/platform/ui/frame_phases.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

ImageBitmap thumbnail() {
  std::vector<std::uint32_t> px(192 * 192);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 192; ++x)
      px[y * 192 + x] =
          0xFF000000u | (static_cast<std::uint32_t>(x) << 16) | (static_cast<std::uint32_t>(y) << 8) | 0x80u;
  return ImageBitmap::fromArgb(192, 192, px);
}

void StoryCard(int i, const ImageBitmap& picture, MutableState<int> selected) {
  const ColorScheme& cs = theme::colorScheme();
  Card({.modifier = Modifier().fillMaxWidth()}, [&] {
    Row({.modifier = Modifier().padding(12_dp), .verticalAlignment = VerticalAlignment::CenterVertically()}, [&] {
      Image(picture, "Cover " + std::to_string(i),
            {.modifier = Modifier().size(64_dp).clip(RoundedCornerShape(8_dp)), .contentScale = ContentScale::Crop});
      Column({.modifier = Modifier().weight(1).padding(PaddingValues{.start = 12_dp})}, [&] {
        Text("Story number " + std::to_string(i), {.style = theme::typography().titleMedium});
        Text("A tale of moonlit harbours, a lost map and the people who keep looking for it",
             {.color = cs.onSurfaceVariant,
              .maxLines = 2,
              .overflow = TextOverflow::Ellipsis,
              .style = theme::typography().bodySmall});
      });
    });
    Row({.modifier = Modifier().padding(PaddingValues{.start = 12_dp, .end = 12_dp, .bottom = 12_dp}),
         .horizontalArrangement = Arrangement::spacedBy(8_dp)},
        [&] {
          Button([selected, i]() mutable { selected.setValue(i); },
                 [&] { Text(selected.value() == i ? "Playing" : "Play"); });
          OutlinedButton([] {}, [] { Text("Save"); });
          TextButton([] {}, [] { Text("Share"); });
        });
  });
}

void Screen(const ImageBitmap& picture, MutableState<int> selected, ScrollState& scroll) {
  MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
    Surface({.modifier = Modifier().fillMaxSize()}, [&] {
      Column(Modifier().fillMaxSize(), [&] {
        Row({.modifier = Modifier().fillMaxWidth().padding(20_dp, 12_dp),
             .verticalAlignment = VerticalAlignment::CenterVertically()},
            [&] {
              Text("Discover", {.modifier = Modifier().weight(1),
                                .fontWeight = FontWeight::Bold(),
                                .style = theme::typography().headlineSmall});
              TextButton([] {}, [] { Text("Refresh"); });
            });
        HorizontalDivider();
        Column({.modifier = Modifier().weight(1).verticalScroll(scroll).padding(16_dp),
                .verticalArrangement = Arrangement::spacedBy(10_dp)},
               [&] {
                 for (int i = 0; i < 17; ++i) key(i, [&] { StoryCard(i, picture, selected); });
               });
      });
    });
  });
}

int countNodes(const LayoutNode& n) {
  int c = 1;
  for (const LayoutNode* k : n.children()) c += countNodes(*k);
  return c;
}

struct Fixture {
  testing::UiTest test;
  ImageBitmap picture = thumbnail();
  MutableState<int> selected{-1};
  ScrollState* scroll = nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);

  Fixture() {
    test.setContent([this] {
      scroll = &remember([] { return ScrollState(); });
      Screen(picture, selected, *scroll);
    });
    test.render();
  }
  ~Fixture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Size window() const { return {1170, 2532}; }
};

void BM_Recompose(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.test.composition().invalidate(Phase::Composition);
    f.test.composition().recompose();
  }
  state.counters["nodes"] = countNodes(f.test.composition().rootNode());
}
BENCHMARK(BM_Recompose)->Unit(benchmark::kMicrosecond);

void BM_Layout(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.test.composition().layout(f.window());
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMicrosecond);

void BM_Draw(benchmark::State& state) {
  Fixture f;
  Canvas canvas(f.cr);
  for (auto _ : state) {
    cairo_set_source_rgb(f.cr, 1, 1, 1);
    cairo_paint(f.cr);
    f.test.composition().draw(canvas);
    cairo_surface_flush(f.surface);
  }
}
BENCHMARK(BM_Draw)->Unit(benchmark::kMicrosecond);

// What one click costs: the state change recomposes, lays out and draws the frame (the
// opaque surface underneath paints every pixel, so nothing clears it first).
void BM_WholeFrame(benchmark::State& state) {
  Fixture f;
  Canvas canvas(f.cr);
  int i = 0;
  for (auto _ : state) {
    f.selected.setValue(i++ % 17);
    f.test.composition().frame(f.window(), &canvas);
  }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

// A whole repaint onto the retained surface (resize, expose, theme) drawn by parts raster
// threads; wall time from the start of the draw to the surface ready, CPU summed over the
// process's threads, and the phases in the main thread's CPU time.
void BM_FullRepaintFrame(benchmark::State& state) {
  Fixture f;
  f.test.composition().setRasterParts(static_cast<unsigned>(state.range(0)));
  Canvas canvas(f.cr);
  DamageTracker tracker;
  bench::FramePhases phases;
  int i = 0;
  for (auto _ : state) {
    f.selected.setValue(i++ % 17);
    tracker.reset();
    phases.frame(f.test.composition(), f.window(), canvas, tracker, Color::white());
  }
  phases.report(state);
}
BENCHMARK(BM_FullRepaintFrame)
    ->ArgName("parts")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Where bands pay: a box over the screen, eighths / 8 of the window's height and its whole
// width, changes colour every frame, and the damage under it is repainted by parts raster
// threads (in bands at any size); wall time and the CPU of all threads, to hold against each
// other by size and by the cores the run is given (taskset).
void BM_BandedRepaintBySize(benchmark::State& state) {
  const int eighths = static_cast<int>(state.range(1));
  MutableState<int> tint(0);
  testing::UiTest test;
  ScrollState* scroll = nullptr;
  const ImageBitmap picture = thumbnail();
  MutableState<int> selected(-1);
  test.setContent([&] {
    scroll = &remember([] { return ScrollState(); });
    Box(Modifier().fillMaxSize(), [&] {
      Screen(picture, selected, *scroll);
      const std::uint32_t t = static_cast<std::uint32_t>(tint.value() % 2);
      Box(Modifier()
              .fillMaxWidth()
              .fillMaxHeight(static_cast<float>(eighths) / 8)
              .background(Color(0x80204060u + t * 0x00204000u)));
    });
  });
  test.render();
  Composition& c = test.composition();
  c.setRasterParts(static_cast<unsigned>(state.range(0)));
  c.setBandedArea(0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  DamageTracker tracker;
  bench::FramePhases phases;
  c.frameDamaged({1170, 2532}, canvas, tracker, Color::white());
  int i = 0;
  for (auto _ : state) {
    tint.setValue(++i);
    phases.frame(c, {1170, 2532}, canvas, tracker, Color::white());
  }
  phases.report(state);
  state.counters["banded"] = static_cast<double>(c.bandedRepaints());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_BandedRepaintBySize)
    ->ArgNames({"parts", "eighths"})
    ->ArgsProduct({{1, 2, 4}, {1, 2, 3, 4, 8}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The reference for the repaint: one thread filling the whole window with an opaque colour.
void BM_OpaqueWindowFill(benchmark::State& state) {
  Fixture f;
  bench::opaqueWindowFill(state, f.cr);
}
BENCHMARK(BM_OpaqueWindowFill)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// One text changes (a card's button says "Playing"): the whole window repainted, against
// only what changed repainted on the retained surface (with its phases).
void BM_OneTextChangedFrame(benchmark::State& state) {
  const bool tracked = state.range(0) != 0;
  Fixture f;
  Canvas canvas(f.cr);
  DamageTracker tracker;
  bench::FramePhases phases;
  if (tracked) f.test.composition().frameDamaged(f.window(), canvas, tracker, Color::white());
  int i = 0;
  for (auto _ : state) {
    f.selected.setValue(i++ % 2 ? 3 : -1);
    if (tracked) {
      phases.frame(f.test.composition(), f.window(), canvas, tracker, Color::white());
    } else {
      cairo_set_source_rgb(f.cr, 1, 1, 1);
      cairo_paint(f.cr);
      f.test.composition().frame(f.window(), &canvas);
      cairo_surface_flush(f.surface);
      phases.repaintedPx += f.window().width * f.window().height;
      ++phases.frames;
    }
  }
  phases.report(state);
}
BENCHMARK(BM_OneTextChangedFrame)->ArgName("damage")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A screen shown for the first time: every group and node is made and every text shaped.
void BM_FirstFrame(benchmark::State& state) {
  const ImageBitmap picture = thumbnail();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 2532);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  int round = 0;
  for (auto _ : state) {
    testing::UiTest t;
    MutableState<int> selected(round++);  // a new label each round, so text is shaped afresh
    t.composition().setContent([&] {
      auto& scroll = remember([] { return ScrollState(); });
      Screen(picture, selected, scroll);
    });
    t.composition().frame({1170, 2532}, &canvas);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvora::ui
