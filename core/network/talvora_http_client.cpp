/*
 * Decides whether the configured base URL may be used, then builds a client with the common
 * headers, time-outs, retry and optional logging. The URL checks come first, so a refused URL
 * throws before any client exists, and configure runs last, on the finished client.
 */
#include "core/network/talvora_http_client.hpp"

#include <algorithm>

#include "platform/http/url.hpp"

namespace talvora::core::network {

// Looks for user info only between the scheme and the first "/", "?" or "#": "u:p@host/x" becomes
// "***@host/x", while "host/a@b" is returned unchanged.
std::string RefusedApiBaseUrl::withoutUserInfo(const std::string& url) {
  const auto scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // Searching backwards takes the last "@" of that stretch, so an "@" inside the password does not
  // leave part of it showing. The test for zero keeps end - 1 from wrapping around.
  const auto at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

std::shared_ptr<platform::http::HttpClient> talvoraHttpClient(
    std::shared_ptr<platform::http::HttpEngine> engine, const common::BuildEnvironment& env,
    std::shared_ptr<const common::LocaleProvider> localeProvider,
    const std::function<void(platform::http::HttpClient&)>& configure) {
  namespace http = platform::http;
  // Passwords and tokens go to this URL: never in the clear, unless to this machine. A URL
  // whose origin cannot be read is refused too, as nothing could tell where it leads.
  const auto origin = http::urlOrigin(env.apiBaseUrl);
  if (!origin) {
    throw RefusedApiBaseUrl(env.apiBaseUrl, "it must be scheme://host[:port], with nothing else in its authority");
  }
  if (origin->scheme != "https" && !(origin->scheme == "http" && http::isLoopbackHost(origin->host))) {
    throw RefusedApiBaseUrl(env.apiBaseUrl, "it must use https; plain http only to this machine (loopback)");
  }
  http::HttpClientConfig config;
  config.baseUrl = env.apiBaseUrl;
  // The hook holds its own share of the provider, which therefore lives as long as the hook does.
  // Asking for the tag inside it lets a language change reach the next request without a new
  // client.
  config.defaultRequest.push_back([localeProvider](http::HttpRequest& request) {
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept-Language", localeProvider->languageTag());
  });
  config.timeouts = {kConnectTimeoutMillis, kRequestTimeoutMillis, kSocketTimeoutMillis};
  config.retry = http::RetryPolicy{};
  if (env.debugLogging) config.logging = http::HttpLogging{};
  auto client = std::make_shared<http::HttpClient>(std::move(engine), std::move(config));
  // The default argument is an empty function, and calling that would throw
  // std::bad_function_call.
  if (configure) configure(*client);
  return client;
}

}  // namespace talvora::core::network
