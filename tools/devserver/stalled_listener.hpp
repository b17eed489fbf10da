#pragma once

#include <cstdint>
#include <vector>

namespace talvora::tools::devserver {

// A loopback port on which a connection is never established: a listener that never
// accepts, with its backlog filled by connections of its own, so the kernel drops every
// further connection attempt and the client's connect stalls until it times out.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  std::uint16_t port() const noexcept { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace talvora::tools::devserver
