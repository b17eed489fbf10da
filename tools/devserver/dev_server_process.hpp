#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace talvora::tools::devserver {

// The devserver executable run as a child process; its port is read from the line it
// prints on start. Destroying the handle stops the child.
class DevServerProcess {
 public:
  explicit DevServerProcess(const std::string& executable);
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// The line the executable prints once it listens, and how to read the port back.
std::string listeningLine(std::uint16_t port);
std::uint16_t portOfListeningLine(const std::string& line);  // 0 when it is none

}  // namespace talvora::tools::devserver
