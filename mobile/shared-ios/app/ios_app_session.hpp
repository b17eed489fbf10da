#pragma once
// The composition root: the one place where every long-lived object of the running app is
// made, in a fixed order, and owned. Reading TalvoraAppGraph's members top to bottom gives
// every lifetime of the app; lower layers take what they need by reference or handle. All
// of it lives on the main executor, and the graph is made and used on its thread.

#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <variant>

#include "core/auth/ios_token_storage.hpp"
#include "core/network/ios_locale_provider.hpp"
#include "core/session/outbox_flush_scheduler.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/app/local_store.hpp"
#include "mobile/shared-ios/app/talvora_app_session.hpp"
#include "platform/async/task.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/http/http_engine.hpp"
#include "platform/image/image_loader.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "platform/media/media_engine.hpp"
#include "platform/media/screenshot_picker.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::shared::ios {

// What the desktop the app runs on provides; tests replace each piece.
struct AppHost {
  platform::async::Executor mainExecutor;
  // Empty: the user's application-support directory.
  std::filesystem::path applicationSupportDirectory;
  // None: the desktop's Secret Service, or memory for the run when there is none.
  std::shared_ptr<platform::keychain::Keychain> keychain;
  // None: the host's preferred languages, read anew for every request.
  core::network::IosLocaleProvider::PreferredLanguages preferredLanguages;
  // The window the image picker is shown above ("x11:<id in hex>"), or empty.
  std::string parentWindow;
  // Where the resource layer reads; empty: the shared module's own resource folder.
  std::filesystem::path resourceRoot;
  // The transport the host already runs, shared so that one thread and one connection pool
  // serve both; none: an engine of the graph's own.
  std::shared_ptr<platform::http::HttpEngine> httpEngine;
  // The local store, already being opened: the graph takes it when it is for the same
  // application-support directory; none: the graph opens it as it is made.
  std::shared_ptr<LocalStoreOpening> localStore;
};

class TalvoraAppGraph {
 public:
  // Throws LocalStoreUnavailableError when the database cannot be used; see IosAppSession.
  TalvoraAppGraph(core::common::BuildEnvironment env, AppHost host);
  TalvoraAppGraph(const TalvoraAppGraph&) = delete;
  TalvoraAppGraph& operator=(const TalvoraAppGraph&) = delete;

  AppSession& session() noexcept { return session_; }
  TalvoraAppSession& appSession() noexcept { return session_; }

  // Hands content the media engine, the image loader, the image pickers and the desktop's
  // motion setting.
  void ProvideDevices(ui::Content content, std::source_location loc = std::source_location::current());

 private:
  platform::async::ThreadAffinity affinity_;
  const platform::async::Executor mainExecutor_;
  const core::common::BuildEnvironment env_;
  // SQL work of the outbox and the transcript cache runs here.
  platform::async::WorkerPool ioPool_;
  core::session::NoFlushScheduler flushScheduler_;
  const std::shared_ptr<platform::http::HttpEngine> engine_;
  const std::shared_ptr<core::auth::IosTokenStorage> tokenStorage_;
  const std::shared_ptr<const core::common::LocaleProvider> localeProvider_;
  const LocalStore store_;
  TalvoraAppSession session_;
  // Media bytes travel on the plain client: the engine adds the Authorization value of
  // each item itself, and only for the API's origin.
  const std::shared_ptr<platform::media::MediaEngine> mediaEngine_;
  // Scene pictures and covers: fetched without the client's headers, so no token reaches
  // an image host.
  const std::shared_ptr<platform::image::ImageLoader> imageLoader_;
  const platform::media::ImagePickerFactory imagePickers_;
};

// Either the running app's graph, or the database file that could not be opened or
// migrated: the app then offers to set it aside (setLocalStoreAside) and to start again.
using AppStart = std::variant<std::unique_ptr<TalvoraAppGraph>, LocalStoreUnavailable>;

// Builds the graph for the API base URL and the bundle id: the build environment, the
// engine, the token storage under the keychain service bundleId + ".auth", the locale
// provider, the database "talvora.db" (the host's opening when it has one), then the app
// session, whose login state starts Unknown. Synchronous, on the main thread.
AppStart IosAppSession(const std::string& apiBaseUrl, const std::string& bundleId, AppHost host);

}  // namespace talvora::shared::ios
