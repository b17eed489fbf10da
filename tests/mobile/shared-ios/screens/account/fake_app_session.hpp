/*
 * Backs the screen tests with a session that needs no server. The methods in use turn their
 * arguments into one string and await record(), which logs it, takes at most one queued failure
 * and waits. What follows that await, such as a change of the sign-in state or the lookup of a
 * result, therefore happens after the delay and is skipped when the call fails. Methods outside
 * these tests throw at the call itself, before any task exists, except playerController, which
 * returns null.
 */
#pragma once
// An app session for screen tests: every call is written down, waits its delay on virtual
// time and then returns what the test set, or throws the failure queued for it.

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/time.hpp"

namespace talvora::shared::ios::testing {

class FakeAppSession : public AppSession {
 public:
  // The calls made, as "name(arg,arg)".
  std::vector<std::string> calls;
  // Read when a call starts its wait. Tests that move the clock by 200 ms rely on this being less.
  std::int64_t delayMs = 100;
  // Failures of the next calls, in order; a null entry or an empty queue succeeds.
  std::deque<std::exception_ptr> failures;
  // Keyed by slug; asking for a slug that is not here fails after the delay, like a load that went
  // wrong.
  std::map<std::string, core::model::LegalDocDto> documents;
  std::vector<UiField> fields;
  std::string reportId = "TR-0001";
  // From the latest report, whether it succeeded or not; a report without a screenshot empties it
  // again.
  std::optional<core::network::ProductReportScreenshot> lastScreenshot;

  platform::async::StateFlow<core::auth::AuthState> state() const override { return state_.asStateFlow(); }
  // Logs and waits but leaves the state as it was, unlike login, registerAccount and logout.
  Task<void> initialize() override { return record("initialize()"); }
  Task<void> login(std::string email, std::string password) override {
    co_await record("login(" + email + "," + password + ")");
    // Reached just when record() did not throw, so a failed sign-in leaves the state unchanged.
    state_.setValue(core::auth::AuthState::LoggedIn{"access"});
  }
  Task<void> registerAccount(std::string displayName, std::string email, std::string password) override {
    co_await record("register(" + displayName + "," + email + "," + password + ")");
    state_.setValue(core::auth::AuthState::LoggedIn{"access"});
  }
  Task<core::model::LegalDocDto> legalDocument(std::string slug) override {
    co_await record("legal(" + slug + ")");
    // Looked up after the wait, so a document added while the load is running is still found.
    const auto it = documents.find(slug);
    if (it == documents.end()) throw std::runtime_error("No such document");
    co_return it->second;
  }
  Task<void> requestPasswordReset(std::string email) override { return record("requestReset(" + email + ")"); }
  Task<void> resetPassword(std::string token, std::string password) override {
    return record("reset(" + token + "," + password + ")");
  }
  Task<void> logout() override {
    co_await record("logout()");
    state_.setValue(core::auth::AuthState::LoggedOut{});
  }
  Task<std::vector<UiStory>> discover(std::string) override { throw unused(); }
  Task<std::vector<UiStory>> library() override { throw unused(); }
  Task<std::vector<UiSession>> sessions() override { throw unused(); }
  Task<UiPlayerRoute> startStory(UiStory) override { throw unused(); }
  Task<UiPlayerRoute> openSession(UiSession) override { throw unused(); }
  std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string) override { return nullptr; }
  Task<feature::session::NarrationPreferences> narrationPreferences() override { throw unused(); }
  Task<void> saveNarrationPreferences(feature::session::NarrationPreferences) override { throw unused(); }
  Task<std::vector<UiField>> profile() override {
    co_await record("profile()");
    co_return fields;
  }
  Task<UiCreatorHome> creatorHome() override { throw unused(); }
  Task<std::vector<UiCreatorStory>> creatorStories() override { throw unused(); }
  Task<std::vector<UiWorld>> creatorWorlds() override { throw unused(); }
  Task<UiAudience> creatorAudience() override { throw unused(); }
  Task<UiEarnings> creatorEarnings() override { throw unused(); }
  Task<std::string> submitProductReport(std::string clientSubmissionId, std::string reportType, std::string summary,
                                        std::string description, std::string steps, std::string expected,
                                        std::string productMode, std::string screen,
                                        std::optional<core::network::ProductReportScreenshot> screenshot) override {
    // Stored before the wait, so a test can look at it while the report is in flight or after it
    // has failed.
    lastScreenshot = screenshot;
    // Built before the co_await: two-step await (platform/async/task.hpp).
    const std::string shot = screenshot ? screenshot->filename : std::string("none");
    std::string call = "report(" + clientSubmissionId + "," + reportType + "," + summary + "," + description + "," +
                       steps + "," + expected + "," + productMode + "," + screen + "," + shot + ")";
    co_await record(std::move(call));
    // Read after the wait: a test may still change the id during the send.
    co_return reportId;
  }

 private:
  static std::logic_error unused() { return std::logic_error("not in these tests"); }
  // Takes its text by value, because the coroutine outlives the temporary string that the caller
  // passes.
  Task<void> record(std::string call) {
    calls.push_back(std::move(call));
    std::exception_ptr failure;
    // The failure is taken before the wait, so overlapping calls get failures in the order they
    // started, not the order they end. With one failure queued, the first of two calls throws
    // after its delay and the second succeeds.
    if (!failures.empty()) {
      failure = failures.front();
      failures.pop_front();
    }
    co_await platform::async::delayMillis(delayMs);
    if (failure) std::rethrow_exception(failure);
  }

  platform::async::MutableStateFlow<core::auth::AuthState> state_{core::auth::AuthState::LoggedOut{}};
};

}  // namespace talvora::shared::ios::testing
