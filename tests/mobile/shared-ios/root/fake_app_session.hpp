/*
 * Stands in for the session beneath the app root, so a test decides how a restore or a sign-out
 * ends and then watches what the app does. The test fills in the public fields; initialize() and
 * logout() read them as they run and report success through the one state flow that state() hands
 * out. A failure leaves as an exception and does not touch that flow. library() answers with an
 * empty list, and the remaining operations end in a logic_error.
 */
#pragma once
// An AppSession whose login state the test sets, whose restore is held back on virtual time
// and may fail, and which counts the calls the app root makes. Every other operation fails.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "platform/async/time.hpp"

namespace talvora::shared::ios::testing {

namespace async = ::talvora::platform::async;
using core::auth::AuthState;

class FakeAppSession : public AppSession {
 public:
  // What the restore does after restoreDelayMs: set restoredState, or throw restoreFailure.
  std::int64_t restoreDelayMs = 100;
  // Read after the delay, like restoreFailure, so a test may still change either while the restore
  // is waiting.
  AuthState restoredState = AuthState::LoggedOut{};
  std::exception_ptr restoreFailure;
  // Null lets logout() succeed. When set, the call is still counted, but the state stays as it
  // was.
  std::exception_ptr logoutFailure;
  int initializeCalls = 0;
  int logoutCalls = 0;
  int libraryCalls = 0;

  async::StateFlow<AuthState> state() const override { return state_.asStateFlow(); }
  // Moves the state at once, with no delay and no call counted, as if the session had changed by
  // itself.
  void setState(AuthState s) { state_.setValue(std::move(s)); }

  Task<void> initialize() override {
    // Counted before the delay, so a restore that is still waiting or later fails has already been
    // counted.
    ++initializeCalls;
    co_await async::delayMillis(restoreDelayMs);
    if (restoreFailure) std::rethrow_exception(restoreFailure);
    state_.setValue(restoredState);
  }
  Task<void> logout() override {
    ++logoutCalls;
    if (logoutFailure) std::rethrow_exception(logoutFailure);
    state_.setValue(AuthState::LoggedOut{});
    // Nothing here is awaited, so this statement is what makes the function a coroutine and gives
    // the caller its Task.
    co_return;
  }
  Task<std::vector<UiStory>> library() override {
    ++libraryCalls;
    co_return std::vector<UiStory>{};
  }

  Task<void> login(std::string, std::string) override { return unused<void>(); }
  Task<void> registerAccount(std::string, std::string, std::string) override { return unused<void>(); }
  Task<core::model::LegalDocDto> legalDocument(std::string) override { return unused<core::model::LegalDocDto>(); }
  Task<void> requestPasswordReset(std::string) override { return unused<void>(); }
  Task<void> resetPassword(std::string, std::string) override { return unused<void>(); }
  Task<std::vector<UiStory>> discover(std::string) override { return unused<std::vector<UiStory>>(); }
  Task<std::vector<UiSession>> sessions() override { return unused<std::vector<UiSession>>(); }
  Task<UiPlayerRoute> startStory(UiStory) override { return unused<UiPlayerRoute>(); }
  Task<UiPlayerRoute> openSession(UiSession) override { return unused<UiPlayerRoute>(); }
  std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string) override {
    throw std::logic_error("not used by the app root");
  }
  Task<feature::session::NarrationPreferences> narrationPreferences() override {
    return unused<feature::session::NarrationPreferences>();
  }
  Task<void> saveNarrationPreferences(feature::session::NarrationPreferences) override { return unused<void>(); }
  Task<std::vector<UiField>> profile() override { return unused<std::vector<UiField>>(); }
  Task<UiCreatorHome> creatorHome() override { return unused<UiCreatorHome>(); }
  Task<std::vector<UiCreatorStory>> creatorStories() override { return unused<std::vector<UiCreatorStory>>(); }
  Task<std::vector<UiWorld>> creatorWorlds() override { return unused<std::vector<UiWorld>>(); }
  Task<UiAudience> creatorAudience() override { return unused<UiAudience>(); }
  Task<UiEarnings> creatorEarnings() override { return unused<UiEarnings>(); }
  Task<std::string> submitProductReport(std::string, std::string, std::string, std::string, std::string, std::string,
                                        std::string, std::string,
                                        std::optional<core::network::ProductReportScreenshot>) override {
    return unused<std::string>();
  }

 private:
  template <class T>
  static Task<T> unused() {
    // The co_return below is not reached, but its presence makes this a coroutine, so the
    // exception travels in the Task. playerController() returns no Task and throws from the call
    // itself.
    throw std::logic_error("not used by the app root");
    if constexpr (std::is_void_v<T>)
      co_return;
    else
      co_return T{};
  }
  // Neither signed in nor signed out until a restore succeeds or the test sets a state.
  async::MutableStateFlow<AuthState> state_{AuthState::Unknown{}};
};

}  // namespace talvora::shared::ios::testing
