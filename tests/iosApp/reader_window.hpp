#pragma once
// The reader edition in a real window over a devserver where Ann has an account: the
// shell's root view over the real entry and an in-memory keychain, for tests that use it as
// a person (or a screen reader) does.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/reader_bundle.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::ios::testing {

struct ReaderWindow {
  tools::devserver::DevServer server;
  talvora::testing::TempDir dir;
  platform::async::MainLoop loop;
  std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
      std::make_shared<platform::keychain::InMemoryKeychain>();
  std::optional<platform::bundle::Bundle> bundle;
  std::shared_ptr<shared::ios::IosDeepLinkRouter> router = std::make_shared<shared::ios::IosDeepLinkRouter>();
  std::unique_ptr<ui::WindowHost> host;
  std::unique_ptr<TalvoraHostView> view;
  std::unique_ptr<WindowHostShellWindow> window;

  // Starts the server with Ann's account and shows the reader in a new window; why no
  // window opens otherwise (the test skips with that).
  std::optional<std::string> open() {
    server.start();
    tools::devserver::AuthStore::User user;
    tools::devserver::AuthStore::TokenPair pair;
    if (server.auth().registerUser("ann@example.com", "a long password", std::string("Ann"), &user, &pair) !=
        tools::devserver::AuthStore::Outcome::Ok)
      throw std::runtime_error("the devserver refused Ann's account");
    bundle = readerBundleAt(dir.path(), server.baseUrl());
    if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora", .density = 1})) return why;
    const EntryFunction entry = readerEntryOver(loop.executor(), dir.path() / "support", keychain);
    view = std::make_unique<TalvoraHostView>(false, router);
    window = std::make_unique<WindowHostShellWindow>(*host);
    view->show(*window, *bundle, {entry, entry}, "https://api.staging.example");
    ui::setResourceRoot(shared::ios::resources::bundleDirectory());
    return std::nullopt;
  }

  bool shows(const std::string& text) { return ui::testing::centreOf(host->composition().rootNode(), text).x >= 0; }

  ~ReaderWindow() {
    if (view) view->dismantle();
    window.reset();
    host.reset();
    ui::setResourceRoot({});
  }
};

}  // namespace talvora::ios::testing
