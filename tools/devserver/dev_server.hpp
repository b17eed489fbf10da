#pragma once
// The local stand-in of the backend, for integration tests and for running the app
// without the real service: an HTTP/1.1 server on a loopback port chosen at random, with
// a route table that route files fill (auth, stories and sessions, the creator studio)
// and tests script over, per route or per request. It implements the backend only as
// far as the app calls it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devserver/auth_store.hpp"
#include "tools/devserver/dev_exchange.hpp"
#include "tools/devserver/route_table.hpp"
#include "tools/devserver/story_world.hpp"

namespace talvora::tools::devserver {

class DevServer {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    AuthStore::Options auth;
  };

  DevServer();
  explicit DevServer(Options options);
  ~DevServer();  // stops
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own.
  void start();
  // Closes every connection, stalled ones included.
  void stop();

  std::uint16_t port() const noexcept { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"

  RouteTable& routes() noexcept { return routes_; }
  AuthStore& auth() noexcept { return *auth_; }
  // The stories and sessions the routes serve; hold its mutex to look in.
  StoryWorld& world() noexcept { return *world_; }

  // Every request received, in order, with its headers and body.
  std::vector<DevRequest> captured() const;
  void clearCaptured();
  // How many of them had this method and path (the query aside).
  std::size_t capturedCount(std::string_view method, std::string_view path) const;
  // Blocks until at least `count` requests were received or the limit has passed; returns
  // whether they were.
  bool waitForCaptured(std::size_t count, std::chrono::milliseconds limit) const;

  struct Impl;

 private:
  Options options_;
  RouteTable routes_;
  std::unique_ptr<AuthStore> auth_;
  std::shared_ptr<StoryWorld> world_;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace talvora::tools::devserver
