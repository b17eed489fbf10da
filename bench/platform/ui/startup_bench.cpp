// Time from process start (exec) to the first frame on screen, for the window host showing
// the sign-in screen. Needs a display (scripts/with-session provides a virtual one).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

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
    int out[2];
    if (::pipe(out) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char byte = 0;
    const bool framed = spawned == 0 && ::read(out[0], &byte, 1) == 1;
    const auto end = std::chrono::steady_clock::now();
    ::close(out[0]);
    int status = 0;
    // The probe leaves right after its first frame: what it used is what starting took, all
    // threads together, and less at the mercy of other processes than the wall clock.
    rusage usage{};
    if (spawned == 0) ::wait4(pid, &status, 0, &usage);
    cpuMs +=
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (!framed) {
      state.SkipWithError("the probe drew no frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["cpu_ms"] = cpuMs;
}
// One start per repetition; the minimum is the start on a quiet machine.
BENCHMARK(BM_StartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(30)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly();

}  // namespace
