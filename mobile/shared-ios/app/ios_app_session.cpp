/*
 * Builds the running app's objects from what the host supplies, using system defaults for a
 * missing directory, keychain, language source or transport. IosAppSession derives the build
 * environment and constructs the graph, whose constructor connects the parts in their order of
 * dependence. ProvideDevices then passes the media objects down to the screens' content. A store
 * that cannot be used ends the construction and comes back as a value.
 */
#include "mobile/shared-ios/app/ios_app_session.hpp"

#include <utility>

#include "core/database/database_location.hpp"
#include "mobile/shared-ios/app/app_environment.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/image/http_image_fetcher.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/media/gst_media_engine.hpp"
#include "platform/media/motion.hpp"
#include "platform/media/portal_image_picker.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::shared::ios {

namespace {

// Two threads: the outbox and the transcript cache each have one statement in flight at
// most at a time.
constexpr std::size_t kIoThreads = 2;

std::shared_ptr<platform::keychain::Keychain> keychainOf(const AppHost& host) {
  return host.keychain ? host.keychain : platform::keychain::openSystemKeychain();
}

std::shared_ptr<const core::common::LocaleProvider> localeProviderOf(const AppHost& host) {
  if (host.preferredLanguages) return std::make_shared<core::network::IosLocaleProvider>(host.preferredLanguages);
  return std::make_shared<core::network::IosLocaleProvider>();
}

std::shared_ptr<platform::http::HttpEngine> engineOf(const AppHost& host) {
  return host.httpEngine ? host.httpEngine : std::make_shared<platform::http::CurlEngine>();
}

std::filesystem::path supportDirectoryOf(const AppHost& host) {
  return host.applicationSupportDirectory.empty() ? core::database::applicationSupportDirectory()
                                                  : host.applicationSupportDirectory;
}

LocalStore localStoreOf(const AppHost& host) {
  const std::filesystem::path support = supportDirectoryOf(host);
  // The paths are compared as text, not by the directory they lead to, so another spelling of the
  // same place means a fresh opening. take() may wait for the opening thread, and it rethrows that
  // thread's failure, so both ways report an unusable store alike.
  if (host.localStore && host.localStore->applicationSupport() == support) return host.localStore->take();
  return openLocalStore(support);
}

}  // namespace

// Members are initialised in the order the class declares them. The session takes the database,
// the worker pool and the flush scheduler by reference, so these must come before it; being
// destroyed in reverse order, they also outlast it. The media engine comes after the session
// because it needs its plain client. After env is moved, only env_ may be read.
TalvoraAppGraph::TalvoraAppGraph(core::common::BuildEnvironment env, AppHost host)
    : mainExecutor_(host.mainExecutor),
      env_(std::move(env)),
      ioPool_(kIoThreads),
      engine_(engineOf(host)),
      tokenStorage_(std::make_shared<core::auth::IosTokenStorage>(std::make_shared<platform::keychain::KeychainStore>(
          keychainOf(host), core::auth::IosTokenStorage::serviceFor(env_.appId)))),
      localeProvider_(localeProviderOf(host)),
      store_(localStoreOf(host)),
      session_(env_, engine_, tokenStorage_, localeProvider_, *store_.database, ioPool_, flushScheduler_),
      mediaEngine_(std::make_shared<platform::media::GstMediaEngine>(
          mainExecutor_, session_.plainClient(),
          platform::media::GstMediaEngineOptions{.apiBaseUrl = env_.apiBaseUrl})),
      imageLoader_(std::make_shared<platform::image::ImageLoader>(
          platform::image::defaultImageLoaderOptions(std::make_shared<platform::image::HttpImageFetcher>(engine_)))),
      imagePickers_(platform::media::portalImagePickers(
          mainExecutor_, platform::media::PortalImagePickerOptions{.parentWindow = host.parentWindow})) {}

void TalvoraAppGraph::ProvideDevices(ui::Content content, std::source_location loc) {
  affinity_.check();
  // The motion setting is provided inside the three locals, so content sees all of them. loc is
  // the caller's position, passed on in place of this one.
  ui::CompositionLocalProvider(
      {platform::media::LocalMediaEngine.provides(mediaEngine_),
       platform::image::LocalImageLoader.provides(imageLoader_),
       platform::media::LocalImagePickerFactory.provides(imagePickers_)},
      [&] { platform::media::ProvideDesktopMotion(content); }, loc);
}

AppStart IosAppSession(const std::string& apiBaseUrl, const std::string& bundleId, AppHost host) {
  try {
    return std::make_unique<TalvoraAppGraph>(buildEnvironmentFor(apiBaseUrl, bundleId), std::move(host));
  } catch (const LocalStoreUnavailableError& e) {
    return e.unavailable();
  }
}

}  // namespace talvora::shared::ios
