// Time from exec to the first frame of the reader edition (the sign-in screen of a fresh
// data folder, or the home of a stored login), the whole app with its composition root.
// Needs a display (scripts/with-session provides a virtual one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/support/first_frame.hpp"

namespace {

void BM_ReaderStartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  char path[] = TALVORA_READER_PROGRAM;
  char flag[] = "--signal-first-frame";
  char* argv[] = {path, flag, nullptr};
  double cpuMs = 0;
  for (auto _ : state) {
    const talvora::bench::FirstFrame run = talvora::bench::startUntilFirstFrame(path, argv, true);
    cpuMs += run.cpuMs;
    if (!run.framed) {
      state.SkipWithError("the app drew no frame");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  state.counters["cpu_ms_to_the_end"] = cpuMs;
}
// One start per repetition; the minimum is the start on a quiet machine.
BENCHMARK(BM_ReaderStartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly();

}  // namespace
