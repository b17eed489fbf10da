#pragma once
// A frame drawn as the window host draws it (Composition::frameDamaged), with its phases
// timed apart in the calling thread's CPU time: counters recompose_us, layout_us, draw_us
// (per frame) and repainted_px.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdint>
#include <ctime>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ui::bench {

inline double threadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct FramePhases {
  double recomposeUs = 0, layoutUs = 0, drawUs = 0, repaintedPx = 0;
  std::int64_t frames = 0;

  DamageRegion frame(Composition& c, Size window, Canvas& canvas, DamageTracker& tracker, Color background) {
    for (int pass = 0; pass < 4 && (c.needsCompose() || c.needsLayout() || window != c.windowSize()); ++pass) {
      const double a = threadCpuMicros();
      if (c.needsCompose()) c.recompose();
      const double b = threadCpuMicros();
      if (c.needsLayout() || window != c.windowSize()) c.layout(window);
      const double e = threadCpuMicros();
      recomposeUs += b - a;
      layoutUs += e - b;
    }
    const double t = threadCpuMicros();
    DamageRegion damage = c.drawDamaged(canvas, tracker, background);
    cairo_surface_flush(cairo_get_target(canvas.native()));
    drawUs += threadCpuMicros() - t;
    repaintedPx += damage.area();
    ++frames;
    return damage;
  }

  void report(benchmark::State& state) const {
    const double n = frames ? static_cast<double>(frames) : 1;
    state.counters["recompose_us"] = recomposeUs / n;
    state.counters["layout_us"] = layoutUs / n;
    state.counters["draw_us"] = drawUs / n;
    state.counters["repainted_px"] = repaintedPx / n;
  }
};

// The reference for a whole repaint: one thread filling the window with an opaque colour.
inline void opaqueWindowFill(benchmark::State& state, cairo_t* cr) {
  int i = 0;
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 1, (i++ % 2) * 0.5, 1);
    cairo_paint(cr);
    cairo_surface_flush(cairo_get_target(cr));
  }
}

}  // namespace talvora::ui::bench
