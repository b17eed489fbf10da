#pragma once
// The shell's visible half: the root view that fills the window with the shared module's
// hosted UI, made once from the bundle's configuration keys through the edition's entry
// function; after that the shell reaches the shared module only through the router, with
// every opened URL and every move of the window to the front or to the background.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mobile/shared-ios/app/deep_link_router.hpp"
#include "platform/bundle/bundle.hpp"
#include "platform/ui/window/window_host.hpp"

namespace talvora::ios {

// The three values the shell hands to the entry function.
struct ShellConfiguration {
  std::string environmentName;
  std::string apiBaseUrl;
  std::string bundleId;
  bool operator==(const ShellConfiguration&) const = default;
};

// "TALVORA_ENV" when it is a text (else "staging"), "API_BASE_URL" when it is a text (else
// stagingApiOrigin), the bundle identifier (else ""): texts exactly as stored.
ShellConfiguration readShellConfiguration(const platform::bundle::Bundle& bundle, std::string_view stagingApiOrigin);

// What an entry function returns: the edition's whole UI, which owns the object graph the
// composition root built, for as long as it lives.
struct HostedViewController {
  std::shared_ptr<void> owner;
  std::function<void()> content;
};

using EntryFunction =
    std::function<HostedViewController(const std::string& environmentName, const std::string& apiBaseUrl,
                                       const std::string& bundleId, shared::ios::IosDeepLinkRouter& router)>;

struct EntryFunctions {
  EntryFunction creator;
  EntryFunction reader;
};

// The window the root view fills, as the shell uses it.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual void setContent(std::function<void()> content) = 0;
  virtual void setOpenUrlHandler(std::function<void(const std::string&)> handler) = 0;
  // Every later change of the phase; not the phase the window has when the handler is set.
  virtual void setPhaseHandler(std::function<void(ui::WindowPhase)> handler) = 0;
};

// A toolkit window as the shell's window.
class WindowHostShellWindow final : public ShellWindow {
 public:
  explicit WindowHostShellWindow(ui::WindowHost& host) : host_(host) {}
  void setContent(std::function<void()> content) override { host_.setContent(std::move(content)); }
  void setOpenUrlHandler(std::function<void(const std::string&)> handler) override {
    host_.setOpenUrlHandler(std::move(handler));
  }
  void setPhaseHandler(std::function<void(ui::WindowPhase)> handler) override {
    host_.setPhaseHandler(std::move(handler));
  }

 private:
  ui::WindowHost& host_;
};

// Makes the hosted view controller: the creator entry when `creator`, else the reader's,
// with the configuration read from the bundle at this moment.
class TalvoraComposeView {
 public:
  TalvoraComposeView(bool creator, shared::ios::IosDeepLinkRouter& router) : creator_(creator), router_(router) {}
  HostedViewController makeUIViewController(const platform::bundle::Bundle& bundle, const EntryFunctions& entries,
                                            std::string_view stagingApiOrigin) const;

 private:
  bool creator_;
  shared::ios::IosDeepLinkRouter& router_;
};

// The window's content: holds the router it shares with the hosted UI.
class TalvoraHostView {
 public:
  TalvoraHostView(bool creator, std::shared_ptr<shared::ios::IosDeepLinkRouter> router);

  // Fills the window with the hosted view controller, made on the first call only, and
  // passes opened URLs (whole) and the phase's changes to the router.
  void show(ShellWindow& window, const platform::bundle::Bundle& bundle, const EntryFunctions& entries,
            std::string_view stagingApiOrigin);

  // Active: foreground; background: background; inactive: nothing.
  static void onScenePhase(shared::ios::IosDeepLinkRouter& router, ui::WindowPhase phase);

  shared::ios::IosDeepLinkRouter& router() noexcept { return *router_; }
  // Drops the hosted UI (and the object graph with it) before the window goes.
  void dismantle() { controller_.reset(); }

 private:
  bool creator_;
  std::shared_ptr<shared::ios::IosDeepLinkRouter> router_;
  std::optional<HostedViewController> controller_;
};

}  // namespace talvora::ios
