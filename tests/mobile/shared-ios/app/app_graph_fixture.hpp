#pragma once
// The composition root over a temporary application-support directory, an in-memory
// keychain and the devserver, with tasks run on the fixture's own loop.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "mobile/shared-ios/app/ios_app_session.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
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
                   .parentWindow = ""};
  }
  AppStart start() { return IosAppSession(server.baseUrl(), "com.talvora.creator", host()); }

  // Runs the task on the loop until it ends; returns its result or rethrows.
  template <class T>
  T run(platform::async::Task<T> task) {
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    if constexpr (std::is_void_v<T>) {
      boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
    } else {
      boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
        failure = e;
        if (!e) result.emplace(std::move(v));
      });
    }
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
  }

  std::filesystem::path databaseFile() const { return dir.path() / "databases" / "talvora.db"; }

  talvora::testing::TempDir dir;
  tools::devserver::DevServer server;
  boost::asio::io_context io;
  std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
      std::make_shared<platform::keychain::InMemoryKeychain>();
  std::vector<std::string> languages{"en-GB"};
};

}  // namespace talvora::shared::ios::testing
