#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/task.hpp"
#include "platform/http/http_engine.hpp"
#include "platform/http/http_logging.hpp"
#include "platform/http/http_request.hpp"
#include "platform/http/http_response.hpp"
#include "platform/http/retry_policy.hpp"

namespace talvora::platform::http {

// Sends a request on; what a send interceptor calls to continue.
using HttpSender = std::function<async::Task<HttpResponse>(HttpRequest)>;
// Runs around every request: may change it, must call `next` (at most once per answer it
// returns) and returns an answer.
using SendInterceptor = std::function<async::Task<HttpResponse>(HttpRequest, HttpSender next)>;

// The plug-ins of a client, applied in this order to each request.
struct HttpClientConfig {
  // Every request URL is resolved against it.
  std::string baseUrl;
  // Called for every request before it is sent (default headers, asked anew each time).
  std::vector<std::function<void(HttpRequest&)>> defaultRequest;
  // Each attempt's limits; a request's own values override them.
  HttpTimeouts timeouts;
  std::optional<RetryPolicy> retry;
  std::optional<HttpLogging> logging;
};

// A client over a shared engine. Answers of every status are handed on as they came; only
// an exchange without an answer fails (with a TransportError). Many tasks may send at
// once; the configuration is fixed once the client is in use.
class HttpClient {
 public:
  HttpClient(std::shared_ptr<HttpEngine> engine, HttpClientConfig config);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Installs an interceptor on the send stage, inside those installed before it. Call it
  // before the first request.
  void addSendInterceptor(SendInterceptor interceptor);

  // Completes when the answer's head is there; read its body from the response. Throws
  // InvalidHeaderError before sending when a header could change the request's shape.
  async::Task<HttpResponse> send(HttpRequest request);

  // Further sends fail with HttpClientClosedError; the engine, and every other client on
  // it, goes on working.
  void close() noexcept { closed_ = true; }
  bool isClosed() const noexcept { return closed_; }

  const HttpClientConfig& config() const noexcept { return config_; }

 private:
  async::Task<HttpResponse> intercepted(std::size_t index, HttpRequest request);
  async::Task<HttpResponse> sendWithRetry(HttpRequest request);
  async::Task<HttpResponse> sendOnce(const HttpRequest& request);
  void log(const std::string& line) const;

  std::shared_ptr<HttpEngine> engine_;
  HttpClientConfig config_;
  std::vector<SendInterceptor> interceptors_;
  std::atomic<bool> closed_{false};
};

// Throws InvalidHeaderError for a name that is empty or holds ':', CR, LF or NUL, or a
// value that holds CR, LF or NUL.
void validateHeaders(const HttpHeaders& headers);

}  // namespace talvora::platform::http
