#pragma once
// The facade through which every screen loads data and acts; no screen builds a core
// object. Every operation runs in its caller's task and lets failures through: the screens
// catch and show them. One implementation, TalvoraAppSession, made by the composition root.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/auth_state.hpp"
#include "core/model/legal_doc_dto.hpp"
#include "core/network/product_report_screenshot.hpp"
#include "feature/session/engine/session_player_controller.hpp"
#include "feature/session/playback/narration_preferences.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/task.hpp"

namespace talvora::shared::ios {

class AppSession {
 public:
  template <class T>
  using Task = platform::async::Task<T>;

  virtual ~AppSession() = default;

  // The token manager's own login state, not a copy: a sign-out it performs by itself
  // (a refused refresh) shows here without any call of the facade.
  virtual platform::async::StateFlow<core::auth::AuthState> state() const = 0;
  virtual Task<void> initialize() = 0;
  // What initialize does, at once, when the stored login answers by deadline; whether it
  // did (the login state then is no longer Unknown).
  virtual bool restoreBy(std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return false;
  }

  // Neither sends a device id; registration never carries a guest token. An answer
  // without a refresh token fails and stores nothing.
  virtual Task<void> login(std::string email, std::string password) = 0;
  virtual Task<void> registerAccount(std::string displayName, std::string email, std::string password) = 0;
  virtual Task<core::model::LegalDocDto> legalDocument(std::string slug) = 0;
  // Any HTTP answer counts as success.
  virtual Task<void> requestPasswordReset(std::string email) = 0;
  virtual Task<void> resetPassword(std::string token, std::string password) = 0;
  // Forgets the tokens and empties the local stores (the turn outbox and the cached
  // transcripts).
  virtual Task<void> logout() = 0;

  // A blank query gives the feed without repeats; any other the search for it, trimmed.
  virtual Task<std::vector<UiStory>> discover(std::string query) = 0;
  virtual Task<std::vector<UiStory>> library() = 0;
  virtual Task<std::vector<UiSession>> sessions() = 0;
  virtual Task<UiPlayerRoute> startStory(UiStory story) = 0;
  virtual Task<UiPlayerRoute> openSession(UiSession session) = 0;

  // A new controller on every call; sends nothing. The caller owns it, and it must not
  // outlive the app session, whose API and stores it uses.
  virtual std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string sessionId) = 0;
  virtual Task<feature::session::NarrationPreferences> narrationPreferences() = 0;
  virtual Task<void> saveNarrationPreferences(feature::session::NarrationPreferences preferences) = 0;

  virtual Task<std::vector<UiField>> profile() = 0;

  virtual Task<UiCreatorHome> creatorHome() = 0;
  virtual Task<std::vector<UiCreatorStory>> creatorStories() = 0;
  virtual Task<std::vector<UiWorld>> creatorWorlds() = 0;
  virtual Task<UiAudience> creatorAudience() = 0;
  virtual Task<UiEarnings> creatorEarnings() = 0;

  // The server's identifier of the report, possibly empty.
  virtual Task<std::string> submitProductReport(std::string clientSubmissionId, std::string reportType,
                                                std::string summary, std::string description, std::string steps,
                                                std::string expected, std::string productMode, std::string screen,
                                                std::optional<core::network::ProductReportScreenshot> screenshot) = 0;
};

}  // namespace talvora::shared::ios
