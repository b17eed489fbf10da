#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/http_client.hpp"
#include "platform/http/http_engine.hpp"
#include "platform/http/retry_policy.hpp"
#include "platform/image/image_fetcher.hpp"

namespace talvora::platform::image {

// Limits that fit a picture rather than an API call: a host that answers slowly, drips its
// bytes or asks to be tried much later costs a load seconds, not minutes. A picture that
// fails draws nothing and is asked for again the next time it is shown.
inline http::RetryPolicy pictureRetryPolicy() {
  http::RetryPolicy retry;
  retry.maxRetries = 1;
  retry.maxRetryAfterSeconds = 5;
  return retry;
}

struct HttpImageFetcherOptions {
  // Connecting, the longest pause, and the whole answer of one attempt (however slowly
  // it comes).
  http::HttpTimeouts timeouts{.connectMillis = 10000, .requestMillis = 30000, .socketMillis = 10000};
  // One more attempt after a failure without an answer or a 5xx, never after a wait asked
  // beyond five seconds.
  std::optional<http::RetryPolicy> retry = pictureRetryPolicy();
  // A body longer than this is abandoned: no picture we decode needs more.
  std::size_t maxBodyBytes = 32u * 1024 * 1024;
};

// Fetches pictures with a plain GET through a client of its own over the shared engine:
// no default headers and no interceptors, so no Authorization header or cookie ever goes
// to an image host. Only a 2xx answer gives bytes; redirects are not followed (the
// engine's rule), so a 3xx fails like any other status.
class HttpImageFetcher final : public ImageFetcher {
 public:
  explicit HttpImageFetcher(std::shared_ptr<http::HttpEngine> engine, HttpImageFetcherOptions options = {});

  // Throws ImageLoadError (Fetch) for a status other than 2xx or a body over the limit,
  // and the client's TransportError when there is no answer.
  async::Task<std::string> fetch(const std::string& url) override;

 private:
  http::HttpClient client_;
  std::size_t maxBodyBytes_;
};

}  // namespace talvora::platform::image
