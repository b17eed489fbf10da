#pragma once
// The two entry functions through which the native shell enters the shared module, one per
// edition. Each builds the app's object graph once and returns what the shell hosts in its
// window: the graph and the content that draws the whole app from the router's values.

#include <chrono>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/deep_link_router.hpp"
#include "mobile/shared-ios/app/ios_app_session.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/layout/geometry.hpp"

namespace talvora::shared::ios {

// "live" and "production" in any case show the live environment; every other name,
// the empty one included, staging.
TalvoraEnvironment environmentNamed(std::string_view environmentName);

class TalvoraViewController {
 public:
  // How long the first frame waits for the keychain to open before it shows the restoring form.
  static constexpr std::chrono::milliseconds kFirstFrameLoginWait{40};

  TalvoraViewController(TalvoraAppRole role, std::string_view environmentName, IosDeepLinkRouter& router,
                        std::unique_ptr<TalvoraAppGraph> graph);
  TalvoraViewController(const TalvoraViewController&) = delete;
  TalvoraViewController& operator=(const TalvoraViewController&) = delete;

  // The hosted content: the window's whole UI. Every change of the router's route or
  // counters composes it again.
  void Content(std::source_location loc = std::source_location::current());

  TalvoraAppRole role() const noexcept { return role_; }
  TalvoraEnvironment environment() const noexcept { return environment_; }
  AppSession& session() noexcept { return graph_->session(); }
  TalvoraAppGraph& graph() noexcept { return *graph_; }

 private:
  const TalvoraAppRole role_;
  const TalvoraEnvironment environment_;
  IosDeepLinkRouter& router_;  // the shell's; it outlives this
  const std::unique_ptr<TalvoraAppGraph> graph_;
};

// Reads what the app's first frame draws at a density (the sign-in landing's picture made
// for it, behind the landing's restoring form too) into the resource layer's cache, so that
// decoding it does not hold up that frame. Safe on any thread once the resource root is
// where the entry will point it.
void prepareFirstFrame(TalvoraAppRole role, float density);
// Then (reading it first if need be) brings that picture to the size the first frame draws
// it at in a window of windowPx pixels at that density, into images: a cache of the
// caller's, on any thread, for the window's cache to take (takeFrom) so that the frame does
// not resample it. A window of another size or density draws it itself.
void prepareFirstFrame(TalvoraAppRole role, float density, ui::Size windowPx, ui::ScaledImageCache& images);

// Point the resource layer at host's resource root (by default the shared module's
// folder), build the graph for apiBaseUrl and bundleId (IosAppSession) on host's main
// executor, and return the edition's hosted content. Call them on the main thread. They catch nothing: a database that
// cannot be used throws LocalStoreUnavailableError, anything else the composition root throws passes through.
std::unique_ptr<TalvoraViewController> creatorViewController(const std::string& environmentName,
                                                             const std::string& apiBaseUrl, const std::string& bundleId,
                                                             IosDeepLinkRouter& router, AppHost host);
std::unique_ptr<TalvoraViewController> readerViewController(const std::string& environmentName,
                                                            const std::string& apiBaseUrl, const std::string& bundleId,
                                                            IosDeepLinkRouter& router, AppHost host);

}  // namespace talvora::shared::ios
