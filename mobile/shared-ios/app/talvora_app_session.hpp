#pragma once
// The app session: holds every client, API and store of the running app, each made once
// in the order of its fields and never replaced. Sign-out and a new sign-in reuse them.
// It keeps no other state and starts no task; every operation runs on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/token_manager.hpp"
#include "core/auth/token_storage.hpp"
#include "core/common/build_environment.hpp"
#include "core/common/locale_provider.hpp"
#include "core/database/talvora_database.hpp"
#include "core/network/account_api.hpp"
#include "core/network/auth_api.hpp"
#include "core/network/catalogue_api.hpp"
#include "core/network/creator_api.hpp"
#include "core/network/legal_api.hpp"
#include "core/network/library_api.hpp"
#include "core/network/password_reset_api.hpp"
#include "core/network/product_report_api.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/sessions_list_api.hpp"
#include "core/network/settings_api.hpp"
#include "core/session/outbox_flush_scheduler.hpp"
#include "core/session/transcript_cache.hpp"
#include "core/session/turn_outbox.hpp"
#include "feature/session/playback/narration_preferences_repository.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_engine.hpp"

namespace talvora::shared::ios {

class TalvoraAppSession final : public AppSession {
 public:
  static constexpr std::int64_t kRefreshMarginSeconds = 300;
  static constexpr std::int32_t kTranscriptSessions = 20;

  // The engine, the token storage, the locale provider, the database, the pool and the
  // scheduler are handed on, not kept; the database, the pool and the scheduler must
  // outlive the session.
  TalvoraAppSession(core::common::BuildEnvironment env, std::shared_ptr<platform::http::HttpEngine> engine,
                    std::shared_ptr<core::auth::TokenStorage> tokenStorage,
                    std::shared_ptr<const core::common::LocaleProvider> localeProvider,
                    core::database::TalvoraDatabase& database, platform::async::WorkerPool& ioDispatcher,
                    core::session::OutboxFlushScheduler& flushScheduler);
  TalvoraAppSession(const TalvoraAppSession&) = delete;
  TalvoraAppSession& operator=(const TalvoraAppSession&) = delete;

  platform::async::StateFlow<core::auth::AuthState> state() const override { return state_; }
  Task<void> initialize() override;
  bool restoreBy(std::chrono::steady_clock::time_point deadline) override;
  Task<void> login(std::string email, std::string password) override;
  Task<void> registerAccount(std::string displayName, std::string email, std::string password) override;
  Task<core::model::LegalDocDto> legalDocument(std::string slug) override;
  Task<void> requestPasswordReset(std::string email) override;
  Task<void> resetPassword(std::string token, std::string password) override;
  Task<void> logout() override;

  Task<std::vector<UiStory>> discover(std::string query) override;
  Task<std::vector<UiStory>> library() override;
  Task<std::vector<UiSession>> sessions() override;
  Task<UiPlayerRoute> startStory(UiStory story) override;
  Task<UiPlayerRoute> openSession(UiSession session) override;

  std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string sessionId) override;
  Task<feature::session::NarrationPreferences> narrationPreferences() override;
  Task<void> saveNarrationPreferences(feature::session::NarrationPreferences preferences) override;

  Task<std::vector<UiField>> profile() override;

  Task<UiCreatorHome> creatorHome() override;
  Task<std::vector<UiCreatorStory>> creatorStories() override;
  Task<std::vector<UiWorld>> creatorWorlds() override;
  Task<UiAudience> creatorAudience() override;
  Task<UiEarnings> creatorEarnings() override;

  Task<std::string> submitProductReport(std::string clientSubmissionId, std::string reportType, std::string summary,
                                        std::string description, std::string steps, std::string expected,
                                        std::string productMode, std::string screen,
                                        std::optional<core::network::ProductReportScreenshot> screenshot) override;

  const core::common::BuildEnvironment& buildEnvironment() const noexcept { return env_; }
  // The client without credentials, for what must never carry a token (media, legal).
  const std::shared_ptr<platform::http::HttpClient>& plainClient() const noexcept { return plainClient_; }

 private:
  // "Bearer " and a valid access token, or nothing when signed out; asked on every use.
  Task<std::optional<std::string>> voiceAuthorization();

  platform::async::ThreadAffinity affinity_;

  // In construction order.
  const core::common::BuildEnvironment env_;
  const std::shared_ptr<platform::http::HttpClient> plainClient_;
  const core::network::AuthApi authApi_;
  const core::network::PasswordResetApi passwordResetApi_;
  const core::network::LegalApi legalApi_;
  const std::shared_ptr<core::auth::TokenManager> tokenManager_;
  const std::shared_ptr<platform::http::HttpClient> authedClient_;
  const core::network::DiscoveryApi discoveryApi_;
  const core::network::LibraryApi libraryApi_;
  const core::network::SettingsApi settingsApi_;
  feature::session::SettingsNarrationPreferencesRepository narrationPreferences_;
  core::network::SessionsApi sessionsApi_;
  const core::network::SessionsListApi sessionsListApi_;
  const core::network::AccountApi accountApi_;
  const core::network::CreatorApi creatorApi_;
  const core::network::CreatorWorldsApi creatorWorldsApi_;
  const core::network::SupportApi supportApi_;
  // Shared with the token manager's cleaner list, which reads them at logout: they are
  // made after it.
  const std::shared_ptr<core::session::TurnOutbox> outbox_;
  const std::shared_ptr<core::session::TranscriptCache> cache_;
  const platform::async::StateFlow<core::auth::AuthState> state_;
};

}  // namespace talvora::shared::ios
