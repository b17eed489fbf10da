/*
 * Accepts TCP connections on loopback, forwards them to an upstream port and damages the answers
 * as planned. Each connection takes one plan, and then two coroutines carry the bytes, one per
 * direction. All socket work runs on a single io thread. The queue, planner and counts are shared
 * with the calling threads under the mutex, and the upstream port is atomic.
 */
#include "tests/integration/fault_proxy.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace talvora::integration {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The coroutines of a connection share this through a shared_ptr, so neither socket is destroyed
// while one of them still runs. The upstream socket uses the client's executor and so the same io
// thread.
struct Link {
  explicit Link(tcp::socket c) : client(std::move(c)), upstream(client.get_executor()) {}
  tcp::socket client;
  tcp::socket upstream;
};

void closeQuietly(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}

// Closing with a zero linger sends RST instead of FIN.
void reset(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace

// The io context is declared before the acceptor and the links, so it outlives the sockets that
// depend on it.
struct FaultProxy::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::atomic<std::uint16_t> upstream{0};
  mutable std::mutex mutex;
  std::deque<FaultPlan> queued;
  Planner planner;
  Counts counts;
  std::set<std::shared_ptr<Link>> open;  // the io thread's only

  // Queued plans go first, then the planner, then a plain pass. The planner is called with the
  // mutex held, so it must not call back into a method that takes the same lock.
  FaultPlan nextPlan() {
    std::lock_guard lock(mutex);
    ++counts.connections;
    if (!queued.empty()) {
      FaultPlan plan = queued.front();
      queued.pop_front();
      return plan;
    }
    return planner ? planner() : FaultPlan::pass();
  }

  void count(std::size_t Counts::*field) {
    std::lock_guard lock(mutex);
    ++(counts.*field);
  }

  // Client to upstream, unchanged, until the client closes; what it sends after the
  // upstream is gone is read and dropped, so a close of ours never finds unread data.
  static asio::awaitable<void> forwardRequest(std::shared_ptr<Link> link) {
    char buffer[16 * 1024];
    bool upstreamOpen = true;
    for (;;) {
      auto [ec, n] = co_await link->client.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      if (!upstreamOpen) continue;
      auto [wec, written] =
          co_await asio::async_write(link->upstream, asio::buffer(buffer, n), asio::as_tuple(asio::use_awaitable));
      upstreamOpen = !wec;
    }
    // The client has finished, so upstream is told that no more will come, while forwardAnswer may
    // still be reading from it.
    boost::system::error_code ignored;
    link->upstream.shutdown(tcp::socket::shutdown_send, ignored);
    closeQuietly(link->client);
  }

  asio::awaitable<void> pause(std::int64_t millis) {
    if (millis <= 0) co_return;
    asio::steady_timer timer(io, std::chrono::milliseconds(millis));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }

  asio::awaitable<void> forwardAnswer(std::shared_ptr<Link> link, FaultPlan plan) {
    char buffer[16 * 1024];
    std::size_t sent = 0;
    bool cut = false;
    for (;;) {
      auto [ec, n] = co_await link->upstream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      std::size_t take = n;
      // With cutAfter 100, 90 bytes sent and 50 read, only 10 are taken. As sent never passes
      // cutAfter, the subtraction cannot wrap. A cutAfter of 0 takes nothing and cuts at the first
      // bytes read.
      if (plan.kind == FaultPlan::Kind::Cut) take = std::min(n, plan.cutAfter - sent);
      for (std::size_t at = 0; at < take;) {
        // A piece size of 0 means no splitting. With 4, ten bytes go out as 4, 4 and 2, each after
        // its own pause.
        const std::size_t piece = plan.pieceBytes ? std::min(plan.pieceBytes, take - at) : take - at;
        co_await pause(plan.pieceDelayMillis);
        {
          // Counted before the client can have them: a test reads the count once answered.
          std::lock_guard lock(mutex);
          counts.answerBytes += piece;
        }
        auto [wec, written] = co_await asio::async_write(link->client, asio::buffer(buffer + at, piece),
                                                         asio::as_tuple(asio::use_awaitable));
        if (wec) {
          closeQuietly(link->upstream);
          co_return;
        }
        at += piece;
        sent += piece;
      }
      if (plan.kind == FaultPlan::Kind::Cut && sent == plan.cutAfter) {
        cut = true;
        break;
      }
    }
    // Counted only if the limit was reached: an answer of 60 bytes under a cutAfter of 100 ends
    // normally. It is counted before the client can notice the close.
    if (cut) count(&Counts::cut);
    closeQuietly(link->upstream);
    if (cut && plan.reset) {
      reset(link->client);
    } else {
      // FIN; the client's side closes once the client has seen it.
      boost::system::error_code ignored;
      link->client.shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<Link> link) {
    open.insert(link);
    const FaultPlan plan = nextPlan();
    // The connection has already been accepted, so the client sees it reset, not a failed connect.
    if (plan.kind == FaultPlan::Kind::Refuse) {
      count(&Counts::refused);
      reset(link->client);
      open.erase(link);
      co_return;
    }
    if (plan.pieceDelayMillis > 0) count(&Counts::slowed);
    // The port is read for each connection, so a change affects later connections and leaves open
    // ones alone.
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"), upstream.load());
    auto [ec] = co_await link->upstream.async_connect(to, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      count(&Counts::refused);
      reset(link->client);
      open.erase(link);
      co_return;
    }
    boost::system::error_code ignored;
    // Without this the system could merge small pieces and blur the planned pacing.
    link->client.set_option(tcp::no_delay(true), ignored);
    link->upstream.set_option(tcp::no_delay(true), ignored);
    // Both directions run at once. The link is removed when the request side ends, and if dropAll
    // has already cleared the set, the erase does nothing.
    asio::co_spawn(io, forwardRequest(link), [this, link](std::exception_ptr) { open.erase(link); });
    co_await forwardAnswer(link, plan);
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        // A closed acceptor ends the loop, while other errors cost only the one attempt.
        if (!acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(io, serve(std::make_shared<Link>(std::move(socket))), asio::detached);
    }
  }
};

FaultProxy::FaultProxy(std::uint16_t upstreamPort, std::uint16_t port) : impl_(std::make_shared<Impl>()) {
  impl_->upstream = upstreamPort;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Port 0 lets the system choose, so the real number is read back after binding.
  port_ = impl_->acceptor.local_endpoint().port();
  // Spawned before the thread starts, because run() returns at once when there is no work.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// The thread uses a plain pointer to the Impl, so it must be joined before that is released.
FaultProxy::~FaultProxy() {
  impl_->io.stop();
  impl_->thread.join();
}

void FaultProxy::setUpstream(std::uint16_t port) noexcept { impl_->upstream = port; }

// Appended to what is still queued, one plan per future connection.
void FaultProxy::planNext(std::vector<FaultPlan> plans) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued.insert(impl_->queued.end(), plans.begin(), plans.end());
}

// The planner stays and decides again from the next connection on.
void FaultProxy::clearPlans() {
  std::lock_guard lock(impl_->mutex);
  impl_->queued.clear();
}

void FaultProxy::setPlanner(Planner planner) {
  std::lock_guard lock(impl_->mutex);
  impl_->planner = std::move(planner);
}

// The set of links belongs to the io thread, so the work is posted there. The call returns before
// the connections are actually dropped.
void FaultProxy::dropAll() {
  asio::post(impl_->io, [impl = impl_.get()] {
    for (const auto& link : impl->open) {
      reset(link->client);
      closeQuietly(link->upstream);
    }
    impl->open.clear();
  });
}

FaultProxy::Counts FaultProxy::counts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->counts;
}

}  // namespace talvora::integration
