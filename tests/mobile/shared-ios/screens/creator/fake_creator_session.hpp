/*
 * Lets a test decide what the creator screens receive and see how often they asked. The test sets
 * a script with succeed or fail, a screen calls the matching operation, and answer counts the call
 * and takes a copy of the script before it waits. A script stays in force until it is replaced, so
 * repeated calls get the same answer. The screens run on this object's own members, so it must
 * outlive any call still waiting.
 */
#pragma once
// An app session whose creator operations answer from scripted values on virtual time:
// each call waits delayMs and then returns the value or throws. Every other operation
// fails, as the creator screens must not call it.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/time.hpp"

namespace talvora::shared::ios::testing {

namespace async = ::talvora::platform::async;

// The answer of one operation: a value, or a failure when one is set.
template <class T>
struct Scripted {
  // Value-initialised, so an operation that was never scripted succeeds with a default value, such
  // as an empty list.
  T value{};
  // While this is set it wins over value, which is kept but not returned.
  std::exception_ptr failure;
  int calls = 0;

  void fail(const std::string& message) { failure = std::make_exception_ptr(std::runtime_error(message)); }
  // Clearing the failure is what lets a test recover after fail; otherwise the new value would
  // never be returned.
  void succeed(T v) {
    value = std::move(v);
    failure = nullptr;
  }
};

class FakeCreatorSession final : public AppSession {
 public:
  // Tests must advance virtual time by at least this much before an answer arrives.
  std::int64_t delayMs = 100;
  Scripted<UiCreatorHome> home;
  Scripted<std::vector<UiCreatorStory>> stories;
  Scripted<std::vector<UiWorld>> worlds;
  Scripted<UiAudience> audience;
  Scripted<UiEarnings> earnings;

  Task<UiCreatorHome> creatorHome() override { return answer(home); }
  Task<std::vector<UiCreatorStory>> creatorStories() override { return answer(stories); }
  Task<std::vector<UiWorld>> creatorWorlds() override { return answer(worlds); }
  Task<UiAudience> creatorAudience() override { return answer(audience); }
  Task<UiEarnings> creatorEarnings() override { return answer(earnings); }

  async::StateFlow<core::auth::AuthState> state() const override { return state_; }
  Task<void> initialize() override { return refused<void>(); }
  Task<void> login(std::string, std::string) override { return refused<void>(); }
  Task<void> registerAccount(std::string, std::string, std::string) override { return refused<void>(); }
  Task<core::model::LegalDocDto> legalDocument(std::string) override { return refused<core::model::LegalDocDto>(); }
  Task<void> requestPasswordReset(std::string) override { return refused<void>(); }
  Task<void> resetPassword(std::string, std::string) override { return refused<void>(); }
  Task<void> logout() override { return refused<void>(); }
  Task<std::vector<UiStory>> discover(std::string) override { return refused<std::vector<UiStory>>(); }
  Task<std::vector<UiStory>> library() override { return refused<std::vector<UiStory>>(); }
  Task<std::vector<UiSession>> sessions() override { return refused<std::vector<UiSession>>(); }
  Task<UiPlayerRoute> startStory(UiStory) override { return refused<UiPlayerRoute>(); }
  Task<UiPlayerRoute> openSession(UiSession) override { return refused<UiPlayerRoute>(); }
  // Returns a pointer and not a task, so it throws by itself instead of through refused.
  std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string) override {
    throw std::logic_error("not a creator operation");
  }
  Task<feature::session::NarrationPreferences> narrationPreferences() override {
    return refused<feature::session::NarrationPreferences>();
  }
  Task<void> saveNarrationPreferences(feature::session::NarrationPreferences) override { return refused<void>(); }
  Task<std::vector<UiField>> profile() override { return refused<std::vector<UiField>>(); }
  Task<std::string> submitProductReport(std::string, std::string, std::string, std::string, std::string, std::string,
                                        std::string, std::string,
                                        std::optional<core::network::ProductReportScreenshot>) override {
    return refused<std::string>();
  }

 private:
  // The coroutine holds the script and the session by reference, so both must still exist when it
  // resumes.
  template <class T>
  Task<T> answer(Scripted<T>& script) {
    ++script.calls;
    // Both parts are copied before the wait, so scripting a new answer meanwhile affects later
    // calls only.
    const std::exception_ptr failure = script.failure;
    T value = script.value;
    co_await async::delayMillis(delayMs);
    // Thrown after the delay, so a failure takes as long as a success and reaches whoever awaits
    // the task.
    if (failure) std::rethrow_exception(failure);
    co_return value;
  }
  // Throws at the call: no creator screen may reach it.
  template <class T>
  static Task<T> refused() {
    // With no co_await or co_return this is a plain function, so the exception leaves at once and
    // is not stored in a task.
    throw std::logic_error("not a creator operation");
  }

  async::MutableStateFlow<core::auth::AuthState> state_{core::auth::AuthState::LoggedOut{}};
};

}  // namespace talvora::shared::ios::testing
