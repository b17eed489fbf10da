/*
 * The constructor does all the work: it listens on a loopback port, reads the port number back,
 * then opens non-blocking connections to it until one stays pending. Those descriptors stay open
 * in fillers_ until the destructor, because closing them would free places in the queue.
 */
#include "tools/devserver/stalled_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace talvora::tools::devserver {

namespace {
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }
}  // namespace

StalledListener::StalledListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0, so the kernel picks a free one; getsockname writes it back
  // into address, which the connects below reuse.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(listener_, 0) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  port_ = ntohs(address.sin_port);
  // Connect until one attempt no longer completes: from then on the queue is full.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail("socket");
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    if (errno != EINPROGRESS) fail("connect");
    pollfd p{fd, POLLOUT, 0};
    // Zero means 200 ms passed with no event, so the handshake is stuck; any other result leads to
    // another attempt.
    if (::poll(&p, 1, 200) == 0) return;
  }
  throw std::runtime_error("the listen queue never filled");
}

StalledListener::~StalledListener() {
  for (int fd : fillers_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace talvora::tools::devserver
