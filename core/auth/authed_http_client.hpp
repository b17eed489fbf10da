#pragma once

#include <memory>

#include "core/auth/token_manager.hpp"
#include "core/common/build_environment.hpp"
#include "core/common/locale_provider.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_engine.hpp"

namespace talvora::core::auth {

// The authenticated client: the app's client set-up plus one send interceptor that asks
// the token manager for a valid access token and appends "Authorization: Bearer <token>"
// (nothing when there is none) to requests whose resolved URL has the API base URL's
// origin; a request for any other origin gets no token. Answers come back as they are: a 401 neither refreshes
// nor signs out. A failure to get the token fails the request before anything is sent.
std::shared_ptr<platform::http::HttpClient> authedHttpClient(
    std::shared_ptr<platform::http::HttpEngine> engine, const common::BuildEnvironment& env,
    std::shared_ptr<const common::LocaleProvider> localeProvider, std::shared_ptr<TokenManager> tokenManager);

}  // namespace talvora::core::auth
