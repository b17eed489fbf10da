/*
 * Sends a request through a chain of interceptors, a retry loop and then the engine, with optional
 * logging around each attempt. send() applies the configured defaults and enters intercepted(),
 * which calls itself with the next index until the interceptors run out and sendWithRetry() takes
 * over. That loop calls sendOnce() once per attempt, so interceptors run once per send, while URL
 * building, time-outs and log lines are repeated for each attempt.
 */
#include "platform/http/http_client.hpp"

#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/async/time.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/http/url.hpp"

namespace talvora::platform::http {

namespace {

bool hasForbiddenByte(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that byte
  // and NUL would pass.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Gives the log a short word instead of the exception's own text. Rethrowing is how the type
// behind an exception_ptr is found.
std::string describeFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TransportError& e) {
    return e.shortName();
  } catch (const std::exception&) {
    return "failed";
  } catch (...) {
    return "failed";
  }
}

}  // namespace

void validateHeaders(const HttpHeaders& headers) {
  for (const auto& h : headers) {
    if (h.name.empty() || h.name.find(':') != std::string::npos || hasForbiddenByte(h.name)) {
      // The name is ours, not a secret; it may still hold the bytes we refuse.
      std::string shown;
      for (char c : h.name) shown += (c == '\r' || c == '\n' || c == '\0') ? '?' : c;
      throw InvalidHeaderError(shown);
    }
    // The error carries the header's name only, so a secret value does not end up in it.
    if (hasForbiddenByte(h.value)) throw InvalidHeaderError(h.name);
  }
}

HttpClient::HttpClient(std::shared_ptr<HttpEngine> engine, HttpClientConfig config)
    : engine_(std::move(engine)), config_(std::move(config)) {
  // Fills in only what the caller left unset, so sendWithRetry() can call both functions without
  // checking them.
  if (config_.retry) {
    if (!config_.retry->jitterMillis) config_.retry->jitterMillis = randomJitterMillis;
    if (!config_.retry->wait) config_.retry->wait = [](std::chrono::milliseconds ms) { return async::delay(ms); };
  }
  if (config_.logging && !config_.logging->sink) config_.logging->sink = writeLogLineToStdout;
}

void HttpClient::addSendInterceptor(SendInterceptor interceptor) { interceptors_.push_back(std::move(interceptor)); }

async::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  if (closed_) throw HttpClientClosedError();
  for (const auto& apply : config_.defaultRequest) apply(request);
  co_return co_await intercepted(0, std::move(request));
}

async::Task<HttpResponse> HttpClient::intercepted(std::size_t index, HttpRequest request) {
  if (index == interceptors_.size()) co_return co_await sendWithRetry(std::move(request));
  // The interceptor decides whether and when to call next. The lambda holds this, so the client
  // must outlive the send.
  HttpSender next = [this, index](HttpRequest r) { return intercepted(index + 1, std::move(r)); };
  co_return co_await interceptors_[index](std::move(request), next);
}

async::Task<HttpResponse> HttpClient::sendWithRetry(HttpRequest request) {
  // Checked after the interceptors, so headers they added are covered too, and before the first
  // attempt, so a bad header is not retried.
  validateHeaders(request.headers);
  const bool retried = config_.retry && isIdempotentRead(request.method);
  // Zero retries also guards config_.retry below: the code past the attempt checks is reached only
  // when a policy is set. With maxRetries 2, attempts 0, 1 and 2 may run, and the last one returns
  // or throws whatever it got.
  const int maxRetries = retried ? config_.retry->maxRetries : 0;
  for (int attempt = 0;; ++attempt) {
    std::optional<std::int64_t> retryAfter;
    try {
      HttpResponse response = co_await sendOnce(request);
      if (attempt >= maxRetries || !RetryPolicy::isRetriedStatus(response.status())) co_return response;
      if (auto header = response.headers().get("Retry-After"))
        retryAfter = RetryPolicy::parseRetryAfterSeconds(*header);
      // With a limit of 60, a Retry-After of 120 hands this answer to the caller at once, while 60
      // is still waited for.
      if (retryAfter && config_.retry->maxRetryAfterSeconds && *retryAfter > *config_.retry->maxRetryAfterSeconds)
        co_return response;
      response.release();
    } catch (const OptionRefusedError&) {
      throw;
    } catch (...) {
      // Only an ordinary failure is tried again.
      if (!async::isOrdinaryFailure(std::current_exception()) || attempt >= maxRetries) throw;
    }
    // Reached after a retried status or a caught failure; it stands outside the handler because
    // co_await is not allowed inside a catch block. After a failure retryAfter is empty.
    const auto wait = RetryPolicy::waitMillis(attempt + 1, config_.retry->jitterMillis(), retryAfter);
    co_await config_.retry->wait(std::chrono::milliseconds(wait));
  }
}

// Copies from the request rather than moving, since the retry loop may send the same one again.
async::Task<HttpResponse> HttpClient::sendOnce(const HttpRequest& request) {
  EngineRequest out;
  out.method = request.method;
  out.url = appendQuery(resolveUrl(config_.baseUrl, request.url), request.query);
  out.headers = request.headers;
  out.body = request.body;
  out.timeouts = config_.timeouts.overriddenBy(request.timeouts);
  out.repeatable = request.repeatable;
  const std::string method(methodName(out.method));
  const bool logging = config_.logging.has_value();
  std::string url;
  if (logging) {
    // Copied now because out is moved into the engine before the later log lines need the URL.
    url = out.url;
    log("REQUEST: " + method + " " + url);
    if (config_.logging->level == HttpLogging::Level::Headers) {
      for (const auto& h : out.headers) log("-> " + h.name + ": " + loggableHeaderValue(h));
    }
  }
  auto execute = engine_->execute(std::move(out));
  if (!logging) {
    EngineResponse answer = co_await std::move(execute);
    co_return HttpResponse(answer.status, std::move(answer.headers), std::move(answer.body));
  }
  // Holds a failure as a value so that it can be logged before it is rethrown unchanged to the
  // retry loop.
  auto outcome = co_await async::capture(std::move(execute));
  if (!outcome.succeeded()) {
    log("REQUEST FAILED: " + method + " " + url + ": " + describeFailure(outcome.failure()));
    std::rethrow_exception(outcome.failure());
  }
  EngineResponse& answer = outcome.value();
  log("RESPONSE: " + std::to_string(answer.status) + " " + method + " " + url);
  if (config_.logging->level == HttpLogging::Level::Headers) {
    for (const auto& h : answer.headers) log("<- " + h.name + ": " + loggableHeaderValue(h));
  }
  co_return HttpResponse(answer.status, std::move(answer.headers), std::move(answer.body));
}

void HttpClient::log(const std::string& line) const {
  if (config_.logging && config_.logging->sink) config_.logging->sink(line);
}

}  // namespace talvora::platform::http
