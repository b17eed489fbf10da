#pragma once
// An app session whose reader operations answer from scripts on virtual time: each call
// takes the next queued answer (or the standing one), waits its delay and then returns its
// value or throws its failure. It records what each call was asked and how it ended.
// Every other operation fails at the call, as no reader screen may reach it.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/time.hpp"

namespace talvora::shared::ios::testing {

namespace async = ::talvora::platform::async;

template <class T>
struct Answer {
  T value{};
  std::int64_t delayMs = 100;
  std::exception_ptr failure;  // thrown instead of the value when set
};

template <class T>
Answer<T> answer(T value, std::int64_t delayMs = 100) {
  return Answer<T>{std::move(value), delayMs, nullptr};
}
template <class T, class E>
Answer<T> failure(E error, std::int64_t delayMs = 100) {
  return Answer<T>{T{}, delayMs, std::make_exception_ptr(std::move(error))};
}

template <class T>
struct Operation {
  std::deque<Answer<T>> queued;  // the next calls' answers, in order
  Answer<T> otherwise;           // once the queue is used up
  int calls = 0;
  int completed = 0;
  int cancelled = 0;

  async::Task<T> run() {
    ++calls;
    Answer<T> next = otherwise;
    if (!queued.empty()) {
      next = std::move(queued.front());
      queued.pop_front();
    }
    try {
      co_await async::delayMillis(next.delayMs);
    } catch (const std::exception& e) {
      if (async::isCancellation(e)) ++cancelled;
      throw;
    }
    ++completed;
    if (next.failure) std::rethrow_exception(next.failure);
    co_return next.value;
  }
};

class FakeReaderSession final : public AppSession {
 public:
  Operation<std::vector<UiStory>> discoverCalls;
  std::vector<std::string> queries;
  Operation<std::vector<UiStory>> libraryCalls;
  Operation<std::vector<UiSession>> sessionCalls;
  Operation<UiPlayerRoute> startCalls;
  std::vector<UiStory> started;
  Operation<UiPlayerRoute> openCalls;
  std::vector<UiSession> opened;

  Task<std::vector<UiStory>> discover(std::string query) override {
    queries.push_back(query);
    return discoverCalls.run();
  }
  Task<std::vector<UiStory>> library() override { return libraryCalls.run(); }
  Task<std::vector<UiSession>> sessions() override { return sessionCalls.run(); }
  Task<UiPlayerRoute> startStory(UiStory story) override {
    started.push_back(story);
    return startCalls.run();
  }
  Task<UiPlayerRoute> openSession(UiSession session) override {
    opened.push_back(session);
    return openCalls.run();
  }

  async::StateFlow<core::auth::AuthState> state() const override { return state_; }
  Task<void> initialize() override { return refused<void>(); }
  Task<void> login(std::string, std::string) override { return refused<void>(); }
  Task<void> registerAccount(std::string, std::string, std::string) override { return refused<void>(); }
  Task<core::model::LegalDocDto> legalDocument(std::string) override { return refused<core::model::LegalDocDto>(); }
  Task<void> requestPasswordReset(std::string) override { return refused<void>(); }
  Task<void> resetPassword(std::string, std::string) override { return refused<void>(); }
  Task<void> logout() override { return refused<void>(); }
  std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string) override {
    throw std::logic_error("not a reader list operation");
  }
  Task<feature::session::NarrationPreferences> narrationPreferences() override {
    return refused<feature::session::NarrationPreferences>();
  }
  Task<void> saveNarrationPreferences(feature::session::NarrationPreferences) override { return refused<void>(); }
  Task<std::vector<UiField>> profile() override { return refused<std::vector<UiField>>(); }
  Task<UiCreatorHome> creatorHome() override { return refused<UiCreatorHome>(); }
  Task<std::vector<UiCreatorStory>> creatorStories() override { return refused<std::vector<UiCreatorStory>>(); }
  Task<std::vector<UiWorld>> creatorWorlds() override { return refused<std::vector<UiWorld>>(); }
  Task<UiAudience> creatorAudience() override { return refused<UiAudience>(); }
  Task<UiEarnings> creatorEarnings() override { return refused<UiEarnings>(); }
  Task<std::string> submitProductReport(std::string, std::string, std::string, std::string, std::string, std::string,
                                        std::string, std::string,
                                        std::optional<core::network::ProductReportScreenshot>) override {
    return refused<std::string>();
  }

 private:
  template <class T>
  static Task<T> refused() {
    throw std::logic_error("not a reader list operation");
  }

  async::MutableStateFlow<core::auth::AuthState> state_{core::auth::AuthState::LoggedOut{}};
};

}  // namespace talvora::shared::ios::testing
