#pragma once
// The set-up of the app's two HTTP clients (unauthenticated and authenticated), and the
// shape of one backend call: a request with a JSON body written with TalvoraJson, sent
// through a client, its complete answer read through readEnvelopeData.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/common/build_environment.hpp"
#include "core/common/locale_provider.hpp"
#include "core/network/read_envelope_data.hpp"
#include "core/network/talvora_json.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_engine.hpp"

namespace talvora::core::network {

inline constexpr std::int64_t kConnectTimeoutMillis = 15000;
inline constexpr std::int64_t kRequestTimeoutMillis = 585000;
inline constexpr std::int64_t kSocketTimeoutMillis = 585000;

// A base URL the client will not send to, and why, for the start to tell whoever configured
// it. The URL is kept as given but for its user info (a password, perhaps), shown as "***".
class RefusedApiBaseUrl : public std::invalid_argument {
 public:
  RefusedApiBaseUrl(std::string url, std::string why) : RefusedApiBaseUrl(withoutUserInfo(url), std::move(why), 0) {}
  const std::string& url() const noexcept { return url_; }
  const std::string& why() const noexcept { return why_; }

 private:
  RefusedApiBaseUrl(std::string shown, std::string why, int)
      : std::invalid_argument(why + ": \"" + shown + "\""), url_(std::move(shown)), why_(std::move(why)) {}
  static std::string withoutUserInfo(const std::string& url);

  std::string url_;
  std::string why_;
};

// Builds a client on the shared engine: base URL apiBaseUrl; "Content-Type:
// application/json" and "Accept-Language" (asked of the provider for every request) on
// every request; the three time-outs per attempt; retry of GET, HEAD and OPTIONS; logging
// only when env.debugLogging. Then calls configure once with the finished client (a
// failure of it propagates). The client does not own the engine. A base URL is refused
// (RefusedApiBaseUrl) unless its origin reads as urlOrigin reads it and it is https, or
// plain http to a loopback host.
std::shared_ptr<platform::http::HttpClient> talvoraHttpClient(
    std::shared_ptr<platform::http::HttpEngine> engine, const common::BuildEnvironment& env,
    std::shared_ptr<const common::LocaleProvider> localeProvider,
    const std::function<void(platform::http::HttpClient&)>& configure = {});

// A request whose body is the value written as JSON with TalvoraJson.
template <class T>
platform::http::HttpRequest jsonRequest(platform::http::HttpMethod method, std::string path, const T& body) {
  platform::http::HttpRequest request;
  request.method = method;
  request.url = std::move(path);
  request.body = TalvoraJson::encode(body);
  return request;
}

// One backend call: sends the request, reads the whole answer and returns its payload as T,
// or throws ApiException. A failure of the exchange itself reaches the caller unchanged.
template <class T>
platform::async::Task<T> callApi(platform::http::HttpClient& client, platform::http::HttpRequest request) {
  auto response = co_await client.send(std::move(request));
  const auto status = response.status();
  const auto contentType = response.contentTypeHeader();
  const auto readBody = [&response] { return response.readBody(); };
  co_return co_await readEnvelopeData<T>(status, contentType, readBody);
}

}  // namespace talvora::core::network
