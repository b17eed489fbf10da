// talvora-devserver [--port N]: serves the stand-in backend on 127.0.0.1 until SIGINT or
// SIGTERM, and prints the address it listens on.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/devserver/dev_server.hpp"
#include "tools/devserver/dev_server_process.hpp"

int main(int argc, char** argv) {
  using talvora::tools::devserver::DevServer;
  DevServer::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      const long port = std::strtol(argv[++i], nullptr, 10);
      if (port < 0 || port > 65535) {
        std::cerr << "talvora-devserver: bad port\n";
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      std::cerr << "usage: talvora-devserver [--port N]\n";
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's thread starts, so only sigwait below sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  DevServer server(options);
  server.start();
  std::cout << talvora::tools::devserver::listeningLine(server.port()) << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
