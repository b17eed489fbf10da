/*
 * Serves HTTP/1.1 with Boost.Asio coroutines that all run on one background thread. start() binds
 * the port and queues the accept loop, which spawns a session for each connection; a session reads
 * a request, gets a reply from the route table, records the request and writes the reply, with any
 * scripted delay, stall or cut. The recorded requests are shared with the calling threads under a
 * mutex, and a condition variable wakes those waiting for more. stop() ends the thread and
 * replaces the whole Impl, so the server can be started again.
 */
#include "tools/devserver/dev_server.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tools/devserver/envelope.hpp"
#include "tools/devserver/routes.hpp"
#include "tools/devserver/story_routes.hpp"

namespace talvora::tools::devserver {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Everything tied to one run of the server. The acceptor is built from io and so must be declared
// after it. Since one thread runs every coroutine, a route handler that blocks holds up all
// connections, whereas pause() suspends only its own.
struct DevServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  const RouteTable* routes = nullptr;
  mutable std::mutex capturedMutex;
  mutable std::condition_variable capturedChanged;
  std::vector<DevRequest> captured;

  asio::awaitable<void> pause(std::int64_t millis) {
    if (millis <= 0) co_return;
    asio::steady_timer timer(io, std::chrono::milliseconds(millis));
    co_await timer.async_wait(asio::use_awaitable);
  }

  // Holds the connection open until the peer closes it or the server stops.
  static asio::awaitable<void> holdOpen(tcp::socket& socket) {
    char sink[256];
    // The loop has no exit of its own: the read throws once the peer closes, and the catch in
    // session() leads to the closing of the socket. Bytes that arrive meanwhile are dropped.
    for (;;) co_await socket.async_read_some(asio::buffer(sink), asio::use_awaitable);
  }

  static std::string head(const DevReply& reply, bool chunked, std::size_t length, bool keepAlive) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                      std::string(http::obsolete_reason(static_cast<http::status>(reply.status))) + "\r\n";
    bool ownLength = false;
    for (const auto& [name, value] : reply.headers) {
      out += name + ": " + value + "\r\n";
      // Header names are compared in any case, so a scripted "content-length" also suppresses the
      // computed one.
      ownLength = ownLength || boost::beast::iequals(name, "Content-Length");
    }
    // A reply may declare a length of its own, true or not.
    if (chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (!ownLength) {
      out += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
  }

  // The size is in hexadecimal and counts the data alone: 26 bytes go out as "1a", a line break,
  // the data and another line break.
  static std::string chunkFrame(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  }

  // Returns whether the connection may carry another request.
  asio::awaitable<bool> answer(tcp::socket& socket, const DevReply& reply, bool keepAlive) {
    if (reply.stallBeforeHead) {
      co_await holdOpen(socket);
      co_return false;
    }
    co_await pause(reply.delayMillis);
    const bool chunked = !reply.chunks.empty();
    const bool complete = reply.ending == DevEnding::Complete;
    // After an unfinished body the peer could not tell where a next reply begins, so the
    // connection is not reused.
    keepAlive = keepAlive && complete;
    // A body that does not end declares one byte more than it sends.
    const std::size_t declared = reply.body.size() + (complete ? 0 : 1);
    // With a 10-byte body and a Stall or Cut ending the head says 11, so the peer keeps expecting
    // a byte that never comes. When there are chunks, reply.body is not sent at all.
    std::string out = head(reply, chunked, declared, keepAlive);
    if (!chunked) out += reply.body;
    co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
    for (const auto& chunk : reply.chunks) {
      co_await pause(chunk.delayMillis);
      if (chunk.data.empty()) continue;  // an empty frame would end the body
      const std::string frame = chunkFrame(chunk.data);
      co_await asio::async_write(socket, asio::buffer(frame), asio::use_awaitable);
    }
    switch (reply.ending) {
      case DevEnding::Complete:
        // The zero-length frame is what marks a chunked body as whole; Stall and Cut leave it out,
        // so the peer sees the body as unfinished.
        if (chunked) {
          static const std::string kLast = "0\r\n\r\n";
          co_await asio::async_write(socket, asio::buffer(kLast), asio::use_awaitable);
        }
        co_return keepAlive;
      case DevEnding::Stall: co_await holdOpen(socket); co_return false;
      case DevEnding::Cut: co_return false;
    }
    co_return false;
  }

  asio::awaitable<void> session(tcp::socket socket) {
    try {
      // Lives across requests because a read may already have taken in the first bytes of the next
      // one.
      boost::beast::flat_buffer buffer;
      for (;;) {
        // A parser handles a single message, so each request needs a new one.
        http::request_parser<http::string_body> parser;
        // A body over 16 MiB makes the read throw, which drops the connection without a reply.
        parser.body_limit(16 * 1024 * 1024);
        co_await http::async_read(socket, buffer, parser, asio::use_awaitable);
        auto& message = parser.get();
        DevRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        const auto q = request.target.find('?');
        // Without a "?" q is npos and substr returns the whole target. "/a?x=1" splits into "/a"
        // and "x=1".
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        for (const auto& field : message)
          request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body = message.body();
        DevReply reply;
        // A throwing handler costs only its own request: the peer gets a 500 with the exception's
        // text and the connection goes on.
        try {
          auto routed = routes->dispatch(request);
          reply = routed ? std::move(*routed)
                         : errorReply(404, "NOT_FOUND", "No route for " + request.method + " " + request.path);
        } catch (const std::exception& e) {
          reply = errorReply(500, "INTERNAL", e.what());
        }
        {
          // Recorded before the answer is written, so a test can wait for a request whose reply
          // stalls. The block releases the lock before the coroutine suspends in answer().
          std::lock_guard lock(capturedMutex);
          captured.push_back(request);
        }
        capturedChanged.notify_all();
        const bool keepAlive = co_await answer(socket, reply, message.keep_alive());
        if (!keepAlive) break;
      }
    } catch (const std::exception&) {
      // The peer went away or sent something that is not HTTP: drop the connection.
    }
    // The peer may be gone already; the overloads with an error code keep these calls from
    // throwing.
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Frames go out as written: small writes waiting for the peer's delayed
      // acknowledgement would hold every streamed frame back.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }
};

DevServer::DevServer() : DevServer(Options{}) {}

DevServer::DevServer(Options options)
    : options_(options),
      auth_(std::make_unique<AuthStore>(options.auth)),
      world_(std::make_shared<StoryWorld>()),
      impl_(std::make_unique<Impl>()) {
  // Impl only points at the route table, which belongs to the server and so keeps its routes when
  // stop() replaces Impl.
  impl_->routes = &routes_;
  addAuthRoutes(routes_, *auth_);
  addCreatorRoutes(routes_, *auth_);
  addStoryRoutes(routes_, world_);
  addMediaRoutes(routes_);
}

DevServer::~DevServer() { stop(); }

void DevServer::start() {
  if (impl_->thread.joinable()) return;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options_.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Read back after binding, because with port 0 the system picks the number. baseUrl() depends on
  // it, so the media address can be set only from here on.
  port_ = impl_->acceptor.local_endpoint().port();
  {
    std::lock_guard lock(world_->mutex);
    world_->serveMediaFrom(baseUrl());
  }
  // detached: the loop's end (the server stopping) needs no handling.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  // The accept loop is queued before run() starts, since run() returns at once when there is no
  // work. The thread holds a plain pointer to Impl, so it must be joined before impl_ is replaced.
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

void DevServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  // Makes run() return without finishing the coroutines, so even a stalled session cannot delay
  // the join.
  impl_->io.stop();
  impl_->thread.join();
  // Dropping the context closes every socket its suspended sessions still hold.
  auto captured = std::move(impl_->captured);
  // A fresh Impl allows another start(), and the requests recorded so far move over so that tests
  // can still read them after stopping. port_ keeps its old value until then.
  impl_ = std::make_unique<Impl>();
  impl_->routes = &routes_;
  impl_->captured = std::move(captured);
}

std::string DevServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<DevRequest> DevServer::captured() const {
  std::lock_guard lock(impl_->capturedMutex);
  return impl_->captured;
}

bool DevServer::waitForCaptured(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->capturedMutex);
  // The condition is checked before waiting, so requests that came earlier count, though not those
  // removed by clearCaptured().
  return impl_->capturedChanged.wait_for(lock, limit, [&] { return impl_->captured.size() >= count; });
}

std::size_t DevServer::capturedCount(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->capturedMutex);
  std::size_t n = 0;
  for (const auto& r : impl_->captured) n += r.method == method && r.path == path ? 1 : 0;
  return n;
}

void DevServer::clearCaptured() {
  std::lock_guard lock(impl_->capturedMutex);
  impl_->captured.clear();
}

}  // namespace talvora::tools::devserver
