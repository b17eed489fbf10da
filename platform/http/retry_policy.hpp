#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/async/task.hpp"

namespace talvora::platform::http {

// Retry of GET, HEAD and OPTIONS: an answer with a 5xx status, or an exchange that failed
// without an answer, is tried again after a growing wait. Cancellation never is, nor a
// request libcurl refuses to make (OptionRefusedError): it would be refused again.
struct RetryPolicy {
  int maxRetries = 2;
  // An answer whose "Retry-After" asks a longer wait than this is handed on as it came
  // instead of being waited out. None: any wait is taken.
  std::optional<std::int64_t> maxRetryAfterSeconds;
  // A random 0..999 added to each wait; tests inject a fixed one.
  std::function<std::int64_t()> jitterMillis;
  // How a wait is spent; by default the runtime's delay, so virtual time drives it.
  std::function<async::Task<void>(std::chrono::milliseconds)> wait;

  // min(1000 * 2^(retry-1), 60000) + jitter; with a "Retry-After" of whole seconds, the
  // larger of that and the computed wait. retry counts from 1.
  static std::int64_t waitMillis(int retry, std::int64_t jitterMillis, std::optional<std::int64_t> retryAfterSeconds);

  // A "Retry-After" holding a whole number of seconds; nothing for any other form.
  static std::optional<std::int64_t> parseRetryAfterSeconds(std::string_view value);

  static bool isRetriedStatus(std::int32_t status) noexcept { return status >= 500 && status <= 599; }
};

// A uniformly random 0..999.
std::int64_t randomJitterMillis();

}  // namespace talvora::platform::http
