#include "core/network/talvora_http_client.hpp"

#include <stdexcept>

#include "platform/http/url.hpp"

namespace talvora::core::network {

std::shared_ptr<platform::http::HttpClient> talvoraHttpClient(
    std::shared_ptr<platform::http::HttpEngine> engine, const common::BuildEnvironment& env,
    std::shared_ptr<const common::LocaleProvider> localeProvider,
    const std::function<void(platform::http::HttpClient&)>& configure) {
  namespace http = platform::http;
  // Passwords and tokens go to this URL: never in the clear, unless to this machine. A URL
  // whose origin cannot be read is refused too, as nothing could tell where it leads.
  const auto origin = http::urlOrigin(env.apiBaseUrl);
  if (!origin) {
    throw std::invalid_argument("The API base URL must be scheme://host[:port] with nothing else in its authority: " +
                                env.apiBaseUrl);
  }
  if (origin->scheme != "https" && !(origin->scheme == "http" && http::isLoopbackHost(origin->host))) {
    throw std::invalid_argument("The API base URL must use https; plain http only on loopback: " + env.apiBaseUrl);
  }
  http::HttpClientConfig config;
  config.baseUrl = env.apiBaseUrl;
  config.defaultRequest.push_back([localeProvider](http::HttpRequest& request) {
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept-Language", localeProvider->languageTag());
  });
  config.timeouts = {kConnectTimeoutMillis, kRequestTimeoutMillis, kSocketTimeoutMillis};
  config.retry = http::RetryPolicy{};
  if (env.debugLogging) config.logging = http::HttpLogging{};
  auto client = std::make_shared<http::HttpClient>(std::move(engine), std::move(config));
  if (configure) configure(*client);
  return client;
}

}  // namespace talvora::core::network
