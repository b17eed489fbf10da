#include "core/auth/authed_http_client.hpp"

#include "core/network/talvora_http_client.hpp"
#include "platform/http/url.hpp"

namespace talvora::core::auth {

namespace {

namespace http = platform::http;

// A plain function, so the interceptor's state lives in the coroutine frame.
// The token is bound to the API origin: a request for any other origin goes out without it
// (and without asking for one, so it never triggers a refresh).
platform::async::Task<http::HttpResponse> sendWithBearer(std::shared_ptr<TokenManager> tokenManager,
                                                         std::string baseUrl, http::HttpRequest request,
                                                         http::HttpSender next) {
  if (http::sameOrigin(http::resolveUrl(baseUrl, request.url), baseUrl)) {
    const auto token = co_await tokenManager->getValidAccessToken();
    if (token) request.headers.append("Authorization", "Bearer " + *token);
  }
  co_return co_await next(std::move(request));
}

}  // namespace

std::shared_ptr<http::HttpClient> authedHttpClient(std::shared_ptr<http::HttpEngine> engine,
                                                   const common::BuildEnvironment& env,
                                                   std::shared_ptr<const common::LocaleProvider> localeProvider,
                                                   std::shared_ptr<TokenManager> tokenManager) {
  auto configure = [tokenManager](http::HttpClient& client) {
    client.addSendInterceptor(
        [tokenManager, baseUrl = client.config().baseUrl](http::HttpRequest request, http::HttpSender next) {
          return sendWithBearer(tokenManager, baseUrl, std::move(request), std::move(next));
        });
  };
  return network::talvoraHttpClient(std::move(engine), env, std::move(localeProvider), configure);
}

}  // namespace talvora::core::auth
