#pragma once
// A loopback TCP proxy in front of a server, for tests that break exchanges on purpose:
// each connection it accepts follows a plan that passes it through, refuses it, cuts the
// answer after a number of bytes (with FIN or with RST) or slows the answer down. Plans
// queued with planNext apply to the next connections in order; after them the planner
// chooses (passing through when there is none). It serves on a thread of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora::integration {

struct FaultPlan {
  enum class Kind {
    Pass,    // forward both ways
    Refuse,  // reset the connection before reading anything
    Cut,     // forward `cutAfter` bytes of the answer, then close
  };
  Kind kind = Kind::Pass;
  std::size_t cutAfter = 0;
  bool reset = false;  // a cut ends with RST instead of FIN
  // Slowing: the answer goes out in pieces of at most this many bytes (0: as read), each
  // after this wait.
  std::size_t pieceBytes = 0;
  std::int64_t pieceDelayMillis = 0;

  static FaultPlan pass() { return {}; }
  static FaultPlan refuse() { return {.kind = Kind::Refuse}; }
  static FaultPlan cut(std::size_t after, bool reset) { return {.kind = Kind::Cut, .cutAfter = after, .reset = reset}; }
  static FaultPlan slow(std::size_t pieceBytes, std::int64_t delayMillis) {
    return {.pieceBytes = pieceBytes, .pieceDelayMillis = delayMillis};
  }
};

class FaultProxy {
 public:
  using Planner = std::function<FaultPlan()>;

  // Listens on 127.0.0.1, any free port unless one is given (a proxy started again on its
  // old port keeps its clients' address).
  explicit FaultProxy(std::uint16_t upstreamPort, std::uint16_t port = 0);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Where later connections are forwarded (a restarted server may listen elsewhere).
  void setUpstream(std::uint16_t port) noexcept;
  void planNext(std::vector<FaultPlan> plans);
  void clearPlans();  // those not yet taken
  void setPlanner(Planner planner);
  // Resets every open connection at once, as a server that dies does.
  void dropAll();

  struct Counts {
    std::size_t connections = 0;
    std::size_t refused = 0;  // refused by plan or because the upstream was down
    std::size_t cut = 0;
    std::size_t slowed = 0;
    std::size_t answerBytes = 0;  // forwarded to clients, all connections together
  };
  Counts counts() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace talvora::integration
