/*
 * Runs a devserver executable as a child process and learns its port from the first line it
 * prints. The constructor sends the child's standard output into a pipe and returns only once that
 * line has been read; the destructor ends the child and waits for it. listeningLine and
 * portOfListeningLine share one prefix, so writer and reader agree on the format.
 */
#include "tools/devserver/dev_server_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace talvora::tools::devserver {

namespace {
constexpr std::string_view kPrefix = "talvora-devserver listening on http://127.0.0.1:";
}

std::string listeningLine(std::uint16_t port) { return std::string(kPrefix) + std::to_string(port); }

// Returns 0 for any line without a usable port. Reading stops at the newline or after six digits,
// enough to recognise 65536 as too large without overflowing.
std::uint16_t portOfListeningLine(const std::string& line) {
  if (!line.starts_with(kPrefix)) return 0;
  unsigned value = 0;
  std::size_t digits = 0;
  for (std::size_t i = kPrefix.size(); i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6;
       ++i, ++digits) {
    value = value * 10 + static_cast<unsigned>(line[i] - '0');
  }
  return digits == 0 || value > 65535 ? 0 : static_cast<std::uint16_t>(value);
}

DevServerProcess::DevServerProcess(const std::string& executable) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<char*> argv{const_cast<char*>(executable.c_str()), nullptr};
  const int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    pid_ = -1;
    throw std::runtime_error("could not start " + executable);
  }
  FILE* out = ::fdopen(pipeFds[0], "r");
  char line[256];
  // A child that exits without printing gives end of file here, but only because the parent has
  // closed its own write end.
  const bool got = out && std::fgets(line, sizeof line, out) != nullptr;
  if (out) std::fclose(out);
  port_ = got ? portOfListeningLine(line) : 0;
  // The destructor does not run when a constructor throws, so the child has to be ended and reaped
  // here.
  if (port_ == 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("the devserver did not report its port");
  }
}

DevServerProcess::~DevServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace talvora::tools::devserver
