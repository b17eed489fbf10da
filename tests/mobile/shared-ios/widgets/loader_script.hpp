#pragma once
// A loader held back on virtual time: each call takes the next scripted step, waits its
// delay and then returns its value or throws its failure.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/async/cancellation.hpp"
#include "platform/async/time.hpp"

namespace talvora::shared::ios::testing {

namespace async = ::talvora::platform::async;

struct LoadStep {
  std::int64_t delayMs = 100;
  std::optional<std::string> value;  // else failure
  std::exception_ptr failure;
  // Finishes with its outcome even when cancelled, as a loader that ignores cancellation.
  bool stubborn = false;
};

inline LoadStep succeeds(std::string v, std::int64_t delayMs = 100, bool stubborn = false) {
  return {delayMs, std::move(v), nullptr, stubborn};
}
inline LoadStep fails(std::string message, std::int64_t delayMs = 100, bool stubborn = false) {
  return {delayMs, std::nullopt, std::make_exception_ptr(std::runtime_error(std::move(message))), stubborn};
}
template <class E>
LoadStep throws(E e, std::int64_t delayMs = 100) {
  return {delayMs, std::nullopt, std::make_exception_ptr(std::move(e)), false};
}

struct LoaderScript {
  std::deque<LoadStep> steps;
  int calls = 0;
  int cancelled = 0;

  // The loader to hand to the widget; it shares this script.
  static auto loaderOf(const std::shared_ptr<LoaderScript>& script) {
    return [script]() -> async::Task<std::string> {
      if (script->steps.empty()) throw std::logic_error("no scripted load left");
      LoadStep step = script->steps.front();
      script->steps.pop_front();
      ++script->calls;
      if (step.stubborn) {
        try {
          co_await async::delayMillis(step.delayMs);
        } catch (const std::exception& e) {
          if (!async::isCancellation(e)) throw;
          ++script->cancelled;
        }
      } else {
        try {
          co_await async::delayMillis(step.delayMs);
        } catch (const std::exception& e) {
          if (async::isCancellation(e)) ++script->cancelled;
          throw;
        }
      }
      if (step.failure) std::rethrow_exception(step.failure);
      co_return *step.value;
    };
  }
};

}  // namespace talvora::shared::ios::testing
