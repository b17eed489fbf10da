#pragma once
// What a started program cost: the CPU time of all its threads, read when it ends.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace talvora::bench {

// Waits for the child pid to end: the CPU time it used, all its threads together, in ms.
inline double reapCpuMs(pid_t pid) {
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace talvora::bench
