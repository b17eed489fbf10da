#pragma once
// A child process spoken to in lines: its standard input and output are pipes of ours.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talvora::soak {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();  // kills it when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the child has gone.
  bool writeLine(const std::string& line);
  // The next line, or nothing when the limit passed or the child closed its output.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  bool closed() const noexcept { return closed_; }

  void kill();  // SIGKILL, then reaped
  // Closes its input and waits for it to end; its exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  bool closed_ = false;
};

}  // namespace talvora::soak
