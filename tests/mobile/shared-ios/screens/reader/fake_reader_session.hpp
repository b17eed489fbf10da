#pragma once
// An app session whose reader operations answer from scripts on virtual time: each call
// takes the next queued answer (or the standing one), waits its delay and then returns its
// value or throws its failure. It records what each call was asked and how it ended. The
// operations no reader screen may reach fail, as the root's fake has them.

#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/time.hpp"
#include "tests/mobile/shared-ios/root/fake_app_session.hpp"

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

class FakeReaderSession final : public FakeAppSession {
 public:
  Operation<std::vector<UiStory>> discoverOp;
  std::vector<std::string> queries;
  Operation<std::vector<UiStory>> libraryOp;
  Operation<std::vector<UiSession>> sessionsOp;
  Operation<UiPlayerRoute> startOp;
  std::vector<UiStory> started;
  Operation<UiPlayerRoute> openOp;
  std::vector<UiSession> opened;

  Task<std::vector<UiStory>> discover(std::string query) override {
    queries.push_back(query);
    return discoverOp.run();
  }
  Task<std::vector<UiStory>> library() override { return libraryOp.run(); }
  Task<std::vector<UiSession>> sessions() override { return sessionsOp.run(); }
  Task<UiPlayerRoute> startStory(UiStory story) override {
    started.push_back(story);
    return startOp.run();
  }
  Task<UiPlayerRoute> openSession(UiSession session) override {
    opened.push_back(session);
    return openOp.run();
  }
};

}  // namespace talvora::shared::ios::testing
