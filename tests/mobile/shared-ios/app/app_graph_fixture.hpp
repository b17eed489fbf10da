#pragma once
// The composition root over a temporary application-support directory, an in-memory
// keychain and the devserver; each task runs on a loop of its own on the test's thread.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/ios_app_session.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "tests/integration/loopback.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::shared::ios::testing {

struct AppGraphFixture {
  AppGraphFixture() { server.start(); }

  AppHost host() {
    return AppHost{.mainExecutor = io.get_executor(),
                   .applicationSupportDirectory = dir.path(),
                   .keychain = keychain,
                   .preferredLanguages = [this] { return languages; },
                   .parentWindow = "",
                   .httpEngine = httpEngine};
  }
  AppStart start() { return IosAppSession(server.baseUrl(), "com.talvora.creator", host()); }

  // The graph a start made; null (and the test fails) when the start offered the local store
  // aside instead.
  static std::unique_ptr<TalvoraAppGraph> graphOf(AppStart start) {
    auto* graph = std::get_if<std::unique_ptr<TalvoraAppGraph>>(&start);
    EXPECT_NE(graph, nullptr) << "the start offered the local store aside";
    return graph ? std::move(*graph) : nullptr;
  }

  // The graph signed in as a new account; the server forgets what signing in sent.
  std::unique_ptr<TalvoraAppGraph> signedIn(const std::string& name, const std::string& email) {
    auto graph = graphOf(start());
    if (!graph) return nullptr;
    run(graph->session().registerAccount(name, email, kPassword));
    server.clearCaptured();
    return graph;
  }

  // The same with the graph's main executor the loop's, signing in on the loop; null (and the
  // test fails) when that did not end well.
  std::unique_ptr<TalvoraAppGraph> signedInOn(platform::async::MainLoop& loop, const std::string& bundleId,
                                              const std::string& name, const std::string& email) {
    AppHost onLoop = host();
    onLoop.mainExecutor = loop.executor();
    auto graph = graphOf(IosAppSession(server.baseUrl(), bundleId, onLoop));
    if (!graph) return nullptr;
    std::optional<std::exception_ptr> ended;
    boost::asio::co_spawn(loop.executor(), graph->session().registerAccount(name, email, kPassword),
                          [&ended](std::exception_ptr e) { ended = e; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended && std::chrono::steady_clock::now() < deadline) loop.context().run_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended && !*ended) << "signing in did not end well";
    if (!ended || *ended) return nullptr;
    server.clearCaptured();
    return graph;
  }

  static constexpr const char* kPassword = "a long password";

  template <class T>
  T run(platform::async::Task<T> task) {
    return integration::runReal(std::move(task));
  }

  std::filesystem::path databaseFile() const { return dir.path() / "databases" / "talvora.db"; }

  talvora::testing::TempDir dir;
  tools::devserver::DevServer server;
  boost::asio::io_context io;  // the main executor the graph's devices report to
  std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
      std::make_shared<platform::keychain::InMemoryKeychain>();
  std::vector<std::string> languages{"en-GB"};
  // The transport the graphs share; none: each makes its own.
  std::shared_ptr<platform::http::HttpEngine> httpEngine;
};

}  // namespace talvora::shared::ios::testing
