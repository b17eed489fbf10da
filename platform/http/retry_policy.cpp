/*
 * Works out how long to wait before a retry and reads the delay a server asked for. Values too
 * large for 64 bits become the largest one instead of overflowing.
 */
#include "platform/http/retry_policy.hpp"

#include <algorithm>
#include <limits>
#include <random>

#include "platform/http/http_headers.hpp"

namespace talvora::platform::http {

std::int64_t RetryPolicy::waitMillis(int retry, std::int64_t jitterMillis,
                                     std::optional<std::int64_t> retryAfterSeconds) {
  constexpr std::int64_t kCap = 60000;
  const int exponent = std::clamp(retry - 1, 0, 20);  // 1000 << 20 is far above the cap
  // Retry 3 gives 1000 << 2 = 4000; retry 7 would give 64000 and is cut to 60000. Jitter is added
  // after the cap, so the sum can pass it.
  const std::int64_t computed = std::min<std::int64_t>(std::int64_t{1000} << exponent, kCap) + jitterMillis;
  if (!retryAfterSeconds) return computed;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t asked = *retryAfterSeconds > kMax / 1000 ? kMax : *retryAfterSeconds * 1000;
  return std::max(asked, computed);
}

std::optional<std::int64_t> RetryPolicy::parseRetryAfterSeconds(std::string_view value) {
  value = trimHeaderWhitespace(value);
  if (value.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    seconds = seconds > (kMax - digit) / 10 ? kMax : seconds * 10 + digit;
  }
  return seconds;
}

std::int64_t randomJitterMillis() {
  // One engine per thread, seeded on that thread's first call, so drawing a number needs no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(0, 999)(engine);
}

}  // namespace talvora::platform::http
