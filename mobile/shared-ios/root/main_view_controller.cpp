/*
 * Builds what the native shell hosts: it points the resource layer at its folder, starts the app's
 * object graph and wraps it in a controller whose content follows the deep-link router. Both
 * edition entries go through one helper and differ in the role alone. The prepareFirstFrame
 * functions stand apart from that path; they load, and in the longer form also scale, the
 * landing's picture ahead of the first composition.
 */
#include "mobile/shared-ios/root/main_view_controller.hpp"

#include <utility>
#include <variant>

#include "mobile/shared-ios/resources/background_density.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/root/talvora_app.hpp"
#include "mobile/shared-ios/screens/account/auth_landing.hpp"
#include "platform/text/case.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/collect_as_state.hpp"
#include "platform/ui/runtime/composer.hpp"

namespace talvora::shared::ios {

TalvoraEnvironment environmentNamed(std::string_view environmentName) {
  using platform::text::equalsIgnoringAsciiCase;
  // The whole name has to match, not a part of it: "LIVE" and "Production" give LIVE, while "prod"
  // gives STAGING.
  return equalsIgnoringAsciiCase(environmentName, "live") || equalsIgnoringAsciiCase(environmentName, "production")
             ? TalvoraEnvironment::LIVE
             : TalvoraEnvironment::STAGING;
}

// The graph must not be null, as the body uses it at once. By then the parameter has been moved
// from, so the body goes through graph_. The deadline is a fixed point in time, 40 ms after
// construction, so time spent before the first frame counts against it.
TalvoraViewController::TalvoraViewController(TalvoraAppRole role, std::string_view environmentName,
                                             IosDeepLinkRouter& router, std::unique_ptr<TalvoraAppGraph> graph)
    : role_(role), environment_(environmentNamed(environmentName)), router_(router), graph_(std::move(graph)) {
  // The first frame shows the screen the person will use (the landing or the home) when the
  // stored login reads in time; a keychain still opening after that gets the restoring form.
  graph_->session().restoreBy(std::chrono::steady_clock::now() + kFirstFrameLoginWait);
}

void TalvoraViewController::Content(std::source_location loc) {
  ui::group(
      [&] {
        // All three are collected inside the group, which ties the router's changes to this
        // content and lets the app below take plain values.
        const std::optional<std::string>& route = ui::collectAsState(router_.route()).value();
        const std::int64_t foregroundCount = ui::collectAsState(router_.foregroundCount()).value();
        const std::int64_t backgroundCount = ui::collectAsState(router_.backgroundCount()).value();
        graph_->ProvideDevices(
            [&] { TalvoraApp(role_, environment_, graph_->session(), route, foregroundCount, backgroundCount); });
      },
      loc);
}

namespace {

std::unique_ptr<TalvoraViewController> viewController(TalvoraAppRole role, const std::string& environmentName,
                                                      const std::string& apiBaseUrl, const std::string& bundleId,
                                                      IosDeepLinkRouter& router, AppHost host) {
  // Copied out of host before host is moved into IosAppSession further down.
  const std::filesystem::path root = host.resourceRoot.empty() ? resources::bundleDirectory() : host.resourceRoot;
  // Pointing it there again would drop what was read ahead for the first frame.
  if (ui::resourceRoot() != root) ui::setResourceRoot(root);
  AppStart start = IosAppSession(apiBaseUrl, bundleId, std::move(host));
  // A failed start is a value in the variant; it becomes an exception here, so past this point the
  // variant holds the graph.
  if (auto* unavailable = std::get_if<LocalStoreUnavailable>(&start))
    throw LocalStoreUnavailableError(std::move(*unavailable));
  return std::make_unique<TalvoraViewController>(role, environmentName, router,
                                                 std::move(std::get<std::unique_ptr<TalvoraAppGraph>>(start)));
}

}  // namespace

// The returned image is dropped: the call is made for the copy that stays in the resource layer's
// cache.
void prepareFirstFrame(TalvoraAppRole role, float density) { ui::imageResource(landingPicture(role), density); }

void prepareFirstFrame(TalvoraAppRole role, float density, ui::Size windowPx, ui::ScaledImageCache& images) {
  // The landing's picture fills the window, cropped to it, as the landing asks for it.
  const ui::Density d{density};
  // Must follow the same steps as AuthLanding, which asks for the density by its box in dp;
  // otherwise another image than the one drawn would be prepared. A window of 1170 by 2532 pixels
  // at density 3 gives 390 by 844 dp.
  const float pictureDensity = resources::backgroundDensity({d.toDp(windowPx.width), d.toDp(windowPx.height)}, density);
  images.prepare(ui::imageResource(landingPicture(role), pictureDensity),
                 ui::Rect{0, 0, windowPx.width, windowPx.height}, ui::ContentScale::Crop, ui::Alignment::Center());
}

// environmentName decides just the environment that the controller reports and shows; the graph is
// built from apiBaseUrl and bundleId, so the caller has to keep the name and the address in step.
std::unique_ptr<TalvoraViewController> creatorViewController(const std::string& environmentName,
                                                             const std::string& apiBaseUrl, const std::string& bundleId,
                                                             IosDeepLinkRouter& router, AppHost host) {
  return viewController(TalvoraAppRole::CREATOR, environmentName, apiBaseUrl, bundleId, router, std::move(host));
}

std::unique_ptr<TalvoraViewController> readerViewController(const std::string& environmentName,
                                                            const std::string& apiBaseUrl, const std::string& bundleId,
                                                            IosDeepLinkRouter& router, AppHost host) {
  return viewController(TalvoraAppRole::READER, environmentName, apiBaseUrl, bundleId, router, std::move(host));
}

}  // namespace talvora::shared::ios
