#pragma once
// The composition root over a temporary application-support directory, an in-memory
// keychain and the devserver; each task runs on a loop of its own on the test's thread.

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/ios_app_session.hpp"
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
                   .parentWindow = ""};
  }
  AppStart start() { return IosAppSession(server.baseUrl(), "com.talvora.creator", host()); }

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
};

}  // namespace talvora::shared::ios::testing
