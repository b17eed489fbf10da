/*
 * Makes the hosted UI from the bundle's settings and ties a window to it. Drawing goes through the
 * controller's callback, while opened URLs and phase changes go to the router that the entry
 * function also received. Showing again reuses the controller, so changed settings or entries have
 * no effect until dismantle has dropped it, but the window given is still wired anew.
 */
#include "iosApp/Sources/Common/talvora_root_view.hpp"

#include <utility>

namespace talvora::ios {

// Only an absent value takes the default: "TALVORA_ENV" stored as "" gives "", not "staging".
ShellConfiguration readShellConfiguration(const platform::bundle::Bundle& bundle, std::string_view stagingApiOrigin) {
  return ShellConfiguration{
      .environmentName = bundle.stringForInfoDictionaryKey("TALVORA_ENV").value_or("staging"),
      .apiBaseUrl = bundle.stringForInfoDictionaryKey("API_BASE_URL").value_or(std::string(stagingApiOrigin)),
      .bundleId = bundle.bundleIdentifier().value_or(""),
  };
}

HostedViewController TalvoraComposeView::makeUIViewController(const platform::bundle::Bundle& bundle,
                                                              const EntryFunctions& entries,
                                                              std::string_view stagingApiOrigin) const {
  const ShellConfiguration config = readShellConfiguration(bundle, stagingApiOrigin);
  const EntryFunction& entry = creator_ ? entries.creator : entries.reader;
  return entry(config.environmentName, config.apiBaseUrl, config.bundleId, router_);
}

TalvoraHostView::TalvoraHostView(bool creator, std::shared_ptr<shared::ios::IosDeepLinkRouter> router)
    : creator_(creator), router_(std::move(router)) {}

void TalvoraHostView::show(ShellWindow& window, const platform::bundle::Bundle& bundle, const EntryFunctions& entries,
                           std::string_view stagingApiOrigin) {
  if (!controller_)
    controller_ = TalvoraComposeView(creator_, *router_).makeUIViewController(bundle, entries, stagingApiOrigin);
  // The window gets a copy of the callback only; the owner stays in controller_.
  window.setContent(controller_->content);
  // Both handlers share ownership of the router, so it stays valid for them after this view is
  // gone.
  window.setOpenUrlHandler([router = router_](const std::string& url) { router->open(url); });
  window.setPhaseHandler([router = router_](ui::WindowPhase phase) { onScenePhase(*router, phase); });
}

void TalvoraHostView::onScenePhase(shared::ios::IosDeepLinkRouter& router, ui::WindowPhase phase) {
  switch (phase) {
    case ui::WindowPhase::Active: router.foreground(); break;
    case ui::WindowPhase::Background: router.background(); break;
    case ui::WindowPhase::Inactive: break;
  }
}

}  // namespace talvora::ios
