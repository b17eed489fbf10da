// Time from process start (exec) to the first frame on screen, for the window host showing
// the sign-in screen. Needs a display (scripts/with-session provides a virtual one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/support/first_frame.hpp"

namespace {

void BM_StartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  char path[] = TALVORA_UI_STARTUP_PROBE;
  char* argv[] = {path, nullptr};
  double cpuMs = 0;
  for (auto _ : state) {
    // The probe leaves right after its first frame by itself.
    const talvora::bench::FirstFrame run = talvora::bench::startUntilFirstFrame(path, argv, false);
    cpuMs += run.cpuMs;
    if (!run.framed) {
      state.SkipWithError("the probe drew no frame");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  state.counters["cpu_ms"] = cpuMs;
}
// One start per repetition; the minimum is the start on a quiet machine.
BENCHMARK(BM_StartToFirstFrame)->Apply(talvora::bench::oneStartPerRepetition)->Repetitions(30);

}  // namespace
