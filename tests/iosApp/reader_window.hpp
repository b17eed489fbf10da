#pragma once
// The reader edition in a real window over a devserver where Ann has an account: the
// shell's root view over the real entry and an in-memory keychain, for tests that use it as
// a person (or a screen reader) does.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/iosApp/reader_bundle.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::ios::testing {

struct ReaderWindow {
  tools::devserver::DevServer server;
  talvora::testing::TempDir dir;
  platform::async::MainLoop loop;
  std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
      std::make_shared<platform::keychain::InMemoryKeychain>();
  // When set before open, the app's keychain instead of the one above.
  std::shared_ptr<platform::keychain::Keychain> appKeychain;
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
    const EntryFunction entry =
        readerEntryOver(loop.executor(), dir.path() / "support", appKeychain ? appKeychain : keychain);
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

// Ann at the reader's window with the display's mouse and keyboard. Each step says what went
// wrong, for the test's ASSERT_TRUE.
struct Person {
  ui::testing::XInput x;
  ReaderWindow app;
  SDL_Window* sdl = nullptr;
  std::optional<ui::testing::Pointer> pointer;
  int pictures = 0;

  // Why the test cannot run here (it skips with that): no display with the test extension
  // (and keys to type with, when typing), or no window.
  std::optional<std::string> open(bool typing = true) {
    if (!x.ok() || (typing && !x.canType())) return std::string("no X display with the test extension");
    return app.open();
  }

  ::testing::AssertionResult waitFor(const std::string& text,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (ui::testing::runUntil(
            app.loop, [&] { return app.shows(text); }, limit))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" never showed";
  }

  // Gives the host's window the keyboard and puts the pointer on it.
  ::testing::AssertionResult focusWindow() {
    sdl = ui::testing::newestWindow();
    if (!sdl) return ::testing::AssertionFailure() << "no SDL window";
    x.focus(sdl);
    pointer.emplace(x, app.loop, *app.host, sdl);
    return ::testing::AssertionSuccess();
  }

  // The landing shown and its window focused, with a moment to take the keyboard.
  ::testing::AssertionResult atLanding() {
    if (auto shown = waitFor("Register"); !shown) return shown;
    if (auto focused = focusWindow(); !focused) return focused;
    ui::testing::runFor(app.loop, std::chrono::milliseconds(200));
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult click(const std::string& text) {
    if (pointer->click(text, std::chrono::seconds(20))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "could not click " << text;
  }

  // Types text into the focused field, as many characters at a time as the keyboard can
  // map, each part read by the window before the next.
  ::testing::AssertionResult type(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const std::size_t typed = x.type(text.substr(sent));
      if (typed == 0) return ::testing::AssertionFailure() << "typed nothing of " << text.substr(sent);
      sent += typed;
      ui::testing::runFor(app.loop, std::chrono::milliseconds(50));
    }
    return ::testing::AssertionSuccess();
  }

  // A field takes input only once its screen is ready (the player's after its opening): the
  // click waits until it is enabled.
  ::testing::AssertionResult typeInto(const std::string& label, const std::string& text) {
    if (!pointer->clickInto(label, std::chrono::seconds(30)))
      return ::testing::AssertionFailure() << "could not click into " << label;
    return type(text);
  }

  // Saves what the window shows, once its frames have had a moment, as
  // <series>_<n>_<name>.png among the snapshots: the nth picture of the test.
  void picture(const std::string& series, const std::string& name) {
    ui::testing::runFor(app.loop, std::chrono::milliseconds(300));
    EXPECT_TRUE(app.host->saveScreenshot(
        (ui::testing::snapshotDir() / (series + "_" + std::to_string(++pictures) + "_" + name + ".png")).string()));
  }

  void tap(const std::string& key) {
    x.key(key, true);
    x.key(key, false);
    x.sync();
  }

  // From the landing: the sign-in panel opened and Ann's e-mail and password typed in it.
  ::testing::AssertionResult fillSignIn() {
    if (auto opened = click("Sign in"); !opened) return opened;
    if (auto shown = waitFor("Welcome back"); !shown) return shown;
    if (auto typed = typeInto("Email", "ann@example.com"); !typed) return typed;
    return typeInto("Password", "a long password");
  }

  // And sent: Discover shows.
  ::testing::AssertionResult signIn() {
    if (auto filled = fillSignIn(); !filled) return filled;
    if (auto sent = click("Sign in"); !sent) return sent;
    if (waitFor("Discover")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not signed in";
  }
};

// The window's semantics tree as assistive technology reads it, node by node until visit
// returns true: in reading order, or from the last child to the first (the finds below).
enum class Order { Reading, LastChildFirst };
template <class Visit>
void walkSemantics(ui::LayoutNode& root, Order order, Visit visit) {
  std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
  while (!stack.empty()) {
    ui::SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    if (visit(n)) return;
    if (order == Order::Reading)
      for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back(std::move(*c));
    else
      for (auto& c : n.children) stack.push_back(std::move(c));
  }
}

// The bounds of the node described as description (or, when part, one whose description
// holds it).
inline std::optional<ui::Rect> boundsOfDescription(ui::LayoutNode& root, const std::string& description,
                                                   bool part = false) {
  std::optional<ui::Rect> found;
  walkSemantics(root, Order::LastChildFirst, [&](const ui::SemanticsNode& n) {
    for (const auto& d : n.config.contentDescription)
      if (part ? d.find(description) != std::string::npos : d == description) found = n.bounds;
    return found.has_value();
  });
  return found;
}

inline std::optional<ui::Offset> centreOfDescription(ui::LayoutNode& root, const std::string& description) {
  const auto bounds = boundsOfDescription(root, description);
  return bounds ? std::optional<ui::Offset>(ui::testing::centreOf(*bounds)) : std::nullopt;
}

// The text of the field labelled label.
inline std::optional<std::string> fieldText(ui::LayoutNode& root, const std::string& label) {
  std::optional<std::string> found;
  walkSemantics(root, Order::LastChildFirst, [&](const ui::SemanticsNode& n) {
    if (n.config.editableText)
      for (const auto& t : n.config.text)
        if (t == label) found = n.config.editableText;
    return found.has_value();
  });
  return found;
}

// The texts of the window in reading order.
inline std::vector<std::string> textsInOrder(ui::LayoutNode& root) {
  std::vector<std::string> out;
  walkSemantics(root, Order::Reading, [&](const ui::SemanticsNode& n) {
    out.insert(out.end(), n.config.text.begin(), n.config.text.end());
    return false;
  });
  return out;
}

}  // namespace talvora::ios::testing
