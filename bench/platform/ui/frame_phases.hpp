#pragma once
// A frame drawn as the window host draws it (Composition::frameDamaged), with its phases
// timed apart in the calling thread's CPU time: counters recompose_us, layout_us, draw_us
// (per frame) and repainted_px. Beside them, what the drawing and the whole frame cost in
// wall time and in the CPU of all the process's threads (the raster bands, the picture
// scaling on workers): draw_wall_us, draw_cpu_us, frame_wall_us, frame_cpu_us.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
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

inline double processCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

inline double wallMicros() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FramePhases {
  double recomposeUs = 0, layoutUs = 0, drawUs = 0, repaintedPx = 0;
  double drawWallUs = 0, drawCpuUs = 0, frameWallUs = 0, frameCpuUs = 0;
  std::int64_t frames = 0;

  DamageRegion frame(Composition& c, Size window, Canvas& canvas, DamageTracker& tracker, Color background) {
    const double wall0 = wallMicros(), cpu0 = processCpuMicros();
    for (int pass = 0; pass < 4 && (c.needsCompose() || c.needsLayout() || window != c.windowSize()); ++pass) {
      const double a = threadCpuMicros();
      if (c.needsCompose()) c.recompose();
      const double b = threadCpuMicros();
      if (c.needsLayout() || window != c.windowSize()) c.layout(window);
      const double e = threadCpuMicros();
      recomposeUs += b - a;
      layoutUs += e - b;
    }
    const double t = threadCpuMicros(), wall = wallMicros(), cpu = processCpuMicros();
    DamageRegion damage = c.drawDamaged(canvas, tracker, background);
    cairo_surface_flush(cairo_get_target(canvas.native()));
    drawUs += threadCpuMicros() - t;
    const double wallEnd = wallMicros(), cpuEnd = processCpuMicros();
    drawWallUs += wallEnd - wall;
    drawCpuUs += cpuEnd - cpu;
    frameWallUs += wallEnd - wall0;
    frameCpuUs += cpuEnd - cpu0;
    repaintedPx += damage.area();
    ++frames;
    return damage;
  }

  void report(benchmark::State& state) const {
    const double n = frames ? static_cast<double>(frames) : 1;
    state.counters["recompose_us"] = recomposeUs / n;
    state.counters["layout_us"] = layoutUs / n;
    state.counters["draw_us"] = drawUs / n;
    state.counters["draw_wall_us"] = drawWallUs / n;
    state.counters["draw_cpu_us"] = drawCpuUs / n;
    state.counters["frame_wall_us"] = frameWallUs / n;
    state.counters["frame_cpu_us"] = frameCpuUs / n;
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
