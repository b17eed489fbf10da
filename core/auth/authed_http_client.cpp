#include "core/auth/authed_http_client.hpp"

#include "core/network/talvora_http_client.hpp"

namespace talvora::core::auth {

namespace {

namespace http = platform::http;

// A plain function, so the interceptor's state lives in the coroutine frame.
platform::async::Task<http::HttpResponse> sendWithBearer(std::shared_ptr<TokenManager> tokenManager,
                                                         http::HttpRequest request, http::HttpSender next) {
  const auto token = co_await tokenManager->getValidAccessToken();
  if (token) request.headers.append("Authorization", "Bearer " + *token);
  co_return co_await next(std::move(request));
}

}  // namespace

std::shared_ptr<http::HttpClient> authedHttpClient(std::shared_ptr<http::HttpEngine> engine,
                                                   const common::BuildEnvironment& env,
                                                   std::shared_ptr<const common::LocaleProvider> localeProvider,
                                                   std::shared_ptr<TokenManager> tokenManager) {
  auto configure = [tokenManager](http::HttpClient& client) {
    client.addSendInterceptor([tokenManager](http::HttpRequest request, http::HttpSender next) {
      return sendWithBearer(tokenManager, std::move(request), std::move(next));
    });
  };
  return network::talvoraHttpClient(std::move(engine), env, std::move(localeProvider), configure);
}

}  // namespace talvora::core::auth
