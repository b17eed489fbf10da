// Time from exec to the first frame of the reader edition (the sign-in screen of a fresh
// data folder, or the home of a stored login), the whole app with its composition root.
// Needs a display (scripts/with-session provides a virtual one). Two ways: the program's own
// word (a byte once it presented the frame), and from outside, its window's pixels read back
// from the X server until they change. TALVORA_BENCH_PROGRAM names another build of the
// program to start instead (an A/B pair of two runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/first_frame.hpp"
#include "bench/support/first_lit_pixels.hpp"

namespace {

std::string program() {
  const char* other = std::getenv("TALVORA_BENCH_PROGRAM");
  return other && *other ? other : TALVORA_READER_PROGRAM;
}

void BM_ReaderStartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  std::string path = program();
  char flag[] = "--signal-first-frame";
  char* argv[] = {path.data(), flag, nullptr};
  double cpuMs = 0;
  double threads = 0;
  for (auto _ : state) {
    const talvora::bench::FirstFrame run = talvora::bench::startUntilFirstFrame(path.data(), argv, true);
    cpuMs += run.cpuMs;
    threads += run.threads;
    if (!run.framed) {
      state.SkipWithError("the app drew no frame");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  state.counters["cpu_ms_to_the_end"] = cpuMs;
  state.counters["threads_at_first_frame"] = threads;
}
// One start per repetition; the minimum is the start on a quiet machine.
BENCHMARK(BM_ReaderStartToFirstFrame)->Apply(talvora::bench::oneStartPerRepetition);

void BM_ReaderStartToFirstLitPixels(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  std::string path = program();
  char* argv[] = {path.data(), nullptr};
  double cpuMs = 0;
  for (auto _ : state) {
    const talvora::bench::FirstLitPixels run = talvora::bench::startUntilFirstLitPixels(path.data(), argv);
    cpuMs += run.cpuMs;
    if (!run.lit) {
      state.SkipWithError("no pixels of the app's window changed");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  state.counters["cpu_ms_to_the_end"] = cpuMs;
}
BENCHMARK(BM_ReaderStartToFirstLitPixels)->Apply(talvora::bench::oneStartPerRepetition);

}  // namespace
