#pragma once
// Starting a program that writes one byte to its standard output when its first frame is
// on screen: the wall time from exec to that byte, and the CPU time the process used by
// the time it ended (all threads together, less at the mercy of other processes than the
// wall clock).

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/child_cpu.hpp"

extern char** environ;

namespace talvora::bench {

struct FirstFrame {
  bool framed = false;
  double wallSeconds = 0;
  double cpuMs = 0;
  // The program's threads when the byte came.
  int threads = 0;
};

// A start bench's registration: one start per repetition, timed by the start itself, with
// the minimum beside the median (the start on a quiet machine). Repetitions can be set after.
inline void oneStartPerRepetition(benchmark::internal::Benchmark* bench) {
  bench->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(15)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly();
}

// Starts path with argv; once the byte came (or the output closed), asks the program to
// end with SIGTERM when stopAfterFrame, and waits for it.
inline FirstFrame startUntilFirstFrame(char* path, char* const argv[], bool stopAfterFrame) {
  FirstFrame result;
  int out[2];
  if (::pipe(out) != 0) return result;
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
  result.framed = spawned == 0 && ::read(out[0], &byte, 1) == 1;
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(out[0]);
  if (spawned != 0) return result;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec))
    ++result.threads;
  if (stopAfterFrame) ::kill(pid, SIGTERM);
  result.cpuMs = reapCpuMs(pid);
  return result;
}

}  // namespace talvora::bench
