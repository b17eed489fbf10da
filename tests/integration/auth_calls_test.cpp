// The sign-in calls over real libcurl against the devserver: what goes on the wire, and the
// token manager's refresh against real signed tokens.

#include <gtest/gtest.h>

#include "core/auth/auth.hpp"
#include "core/network/account_api.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/auth_api.hpp"
#include "core/network/password_reset_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/async/async.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using namespace core;
using tools::devserver::DevRequest;
using tools::devserver::DevServer;

// The tag is fixed, so the Accept-Language header can be compared with a literal "en".
class EnglishLocale final : public common::LocaleProvider {
 public:
  std::string languageTag() const override { return "en"; }
};

// Gives each test its own running server and a client that attaches no token by itself. The server
// is declared first and so destroyed last, after the client and engine that talk to it.
class AuthCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be running before its base URL is read, and the client is built only once
    // the environment holds that URL.
    server.start();
    env.apiBaseUrl = server.baseUrl();
    client = network::talvoraHttpClient(engine, env, locale);
  }

  // Takes the captured requests and empties the list, so each call speaks only for what was sent
  // since the last one. With nothing captured it records a failure and returns a blank request,
  // because back() on an empty vector is undefined. With several it also fails, and returns the
  // latest.
  DevRequest onlyRequest() {
    const auto captured = server.captured();
    EXPECT_EQ(captured.size(), 1u);
    server.clearCaptured();
    return captured.empty() ? DevRequest{} : captured.back();
  }

  DevServer server;
  std::shared_ptr<platform::http::CurlEngine> engine = std::make_shared<platform::http::CurlEngine>();
  std::shared_ptr<EnglishLocale> locale = std::make_shared<EnglishLocale>();
  common::BuildEnvironment env;
  std::shared_ptr<platform::http::HttpClient> client;
};

// The steps form a chain: the account registered first supplies the refresh token, and the reset
// at the end has to invalidate what the earlier steps obtained. Reordering them changes what the
// last assertions prove.
TEST_F(AuthCalls, SendExactlyTheirMethodPathAndBody) {
  network::AuthApi auth(client);
  network::PasswordResetApi reset(client);

  const auto registered = runReal(auth.registerAccount({"me@x.test", "first pw", "Me", std::nullopt}));
  auto seen = onlyRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/v1/auth/register");
  // The fourth field was passed as nullopt and has no key here. An unset optional is left out of
  // the body, not written as null, and the login below shows the same.
  EXPECT_EQ(seen.body, R"({"email":"me@x.test","password":"first pw","display_name":"Me"})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Accept-Language"), "en");
  EXPECT_FALSE(seen.header("Authorization"));
  // Fatal on failure, because the token is dereferenced from here on.
  ASSERT_TRUE(registered.refreshToken);

  runReal(auth.login({"me@x.test", "first pw", std::nullopt}));
  seen = onlyRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/v1/auth/login");
  EXPECT_EQ(seen.body, R"({"email":"me@x.test","password":"first pw"})");

  const auto refreshed = runReal(auth.refresh(*registered.refreshToken));
  seen = onlyRequest();
  EXPECT_EQ(seen.target, "/api/v1/auth/refresh");
  // The raw string ends just after the opening quote of the value, so for a token abc the expected
  // body is {"refresh_token":"abc"}.
  EXPECT_EQ(seen.body, R"({"refresh_token":")" + *registered.refreshToken + "\"}");
  // Refreshing hands out a new refresh token in place of the one that was sent.
  EXPECT_NE(refreshed.refreshToken, registered.refreshToken);

  runReal(reset.requestReset("me@x.test"));
  seen = onlyRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/v1/auth/forgot-password");
  EXPECT_EQ(seen.body, R"({"email":"me@x.test"})");

  // The request's own result carries no token to the test, so it is read from the server object in
  // this same process.
  const auto token = server.auth().lastResetToken("me@x.test");
  ASSERT_TRUE(token);
  const auto result = runReal(reset.resetPassword(*token, "second pw"));
  seen = onlyRequest();
  EXPECT_EQ(seen.target, "/api/v1/auth/reset-password");
  EXPECT_EQ(seen.body, R"({"token":")" + *token + R"(","password":"second pw"})");
  EXPECT_EQ(platform::json::writeJson(result), R"({"reset":true})");

  // The new password works, the old one and the old session do not.
  EXPECT_NO_THROW(runReal(auth.login({"me@x.test", "second pw", std::nullopt})));
  // Only the exception type matters here. The refresh below needs its status and code checked too,
  // hence the try block.
  EXPECT_THROW(runReal(auth.login({"me@x.test", "first pw", std::nullopt})), network::ApiException);
  try {
    // This is the newest refresh token, not the one already exchanged above, so its refusal is the
    // effect of the password reset and not of the earlier refresh.
    runReal(auth.refresh(*refreshed.refreshToken));
    FAIL() << "the old session still works";
  } catch (const network::ApiException& e) {
    EXPECT_EQ(e.httpStatus(), 401);
    EXPECT_EQ(e.code(), "INVALID_REFRESH_TOKEN");
  }
}

TEST_F(AuthCalls, RegisterWithAGuestTokenAndTheProfileOverTheBearerClient) {
  network::AuthApi auth(client);
  // The second argument is a token for this one call: the client adds none of its own, yet the
  // request carries it as a Bearer.
  runReal(auth.registerAccount({"guest@x.test", "pw", std::nullopt, std::nullopt}, "guest-token"));
  EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer guest-token");

  auto keychain = std::make_shared<platform::keychain::InMemoryKeychain>();
  // The local variable auth does not hide the namespace here, because a name in front of :: is
  // looked up without regard to variables. The keychain backs the store, the store backs the token
  // storage, and the manager reads its tokens from there.
  auto storage = std::make_shared<auth::IosTokenStorage>(std::make_shared<platform::keychain::KeychainStore>(
      keychain, auth::IosTokenStorage::serviceFor("org.example.app")));
  auto manager = std::make_shared<auth::TokenManager>(auth, storage, 300);
  network::AccountApi account(auth::authedHttpClient(engine, env, locale, manager));

  // Signed out: the profile goes without a Bearer and is refused.
  EXPECT_THROW(runReal(account.profile()), network::ApiException);
  // The refused request reached the server as well, so it is dropped before the next count.
  server.clearCaptured();

  // The login is itself a request. Without the clear that follows, onlyRequest would find two.
  runReal(auth::loginAndStore(auth, *manager, "guest@x.test", "pw"));
  server.clearCaptured();
  const auto profile = runReal(account.profile());
  const auto seen = onlyRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/api/v1/me/profile");
  EXPECT_TRUE(seen.body.empty());
  // A JWT starts with ey, its JSON header in base64url, so this tells the signed access token from
  // the plain guest-token used above.
  EXPECT_TRUE(seen.header("Authorization")->starts_with("Bearer ey"));
  EXPECT_EQ(profile.find("email")->stringContent(), "guest@x.test");
}

TEST_F(AuthCalls, TheBearerGoesOnlyToTheApiOrigin) {
  network::AuthApi auth(client);
  runReal(auth.registerAccount({"o@x.test", "pw", std::nullopt, std::nullopt}));
  auto storage = std::make_shared<auth::IosTokenStorage>(std::make_shared<platform::keychain::KeychainStore>(
      std::make_shared<platform::keychain::InMemoryKeychain>(), "org.example.app.auth"));
  auto manager = std::make_shared<auth::TokenManager>(auth, storage, 300);
  runReal(auth::loginAndStore(auth, *manager, "o@x.test", "pw"));
  auto authed = auth::authedHttpClient(engine, env, locale, manager);

  DevServer other;
  other.start();
  const std::string api = "127.0.0.1:" + std::to_string(server.port());
  const std::string elsewhere = "127.0.0.1:" + std::to_string(other.port());
  // Url and client are taken by value, so the coroutine frame owns them while it is suspended. The
  // body is of no interest and is released unread.
  auto sendTo = [](std::shared_ptr<platform::http::HttpClient> c, std::string url) -> platform::async::Task<void> {
    platform::http::HttpRequest r;
    r.url = std::move(url);
    auto response = co_await c->send(std::move(r));
    response.release();
  };
  for (const std::string& url : {"http://" + elsewhere + "/voice/1", "HTTP://" + elsewhere + "/voice/2",
                                 "http://" + api + "@" + elsewhere + "/voice/3"}) {
    runReal(sendTo(authed, url));
  }
  const auto leaked = other.captured();
  // All three must have arrived, or the loop below would pass without having checked anything.
  ASSERT_EQ(leaked.size(), 3u);
  for (const auto& seen : leaked) {
    const auto header = seen.header("Authorization");
    // Only the Bearer scheme is ruled out, since user information in a URL can produce a Basic
    // Authorization header of its own.
    EXPECT_FALSE(header && header->starts_with("Bearer")) << seen.target;
  }

  // The API origin, named in full and in another case, still gets it.
  server.clearCaptured();
  runReal(sendTo(authed, "HTTP://" + api + "/api/v1/me/profile"));
  EXPECT_TRUE(onlyRequest().header("Authorization")->starts_with("Bearer ey"));
}

// Two callers that ask at the same moment must share one refresh. Afterwards the server ends the
// session, and the manager has to go from signed in to signed out.
TEST(AuthCallsRefresh, AnExpiringTokenIsRefreshedOnceAndARevokedSessionSignsOut) {
  DevServer server;
  server.start();
  common::BuildEnvironment env;
  env.apiBaseUrl = server.baseUrl();
  auto engine = std::make_shared<platform::http::CurlEngine>();
  auto locale = std::make_shared<EnglishLocale>();
  network::AuthApi auth(network::talvoraHttpClient(engine, env, locale));
  auto storage = std::make_shared<auth::IosTokenStorage>(std::make_shared<platform::keychain::KeychainStore>(
      std::make_shared<platform::keychain::InMemoryKeychain>(), "org.example.app.auth"));
  auth::TokenManager manager(auth, storage, 300);

  const auto pair = runReal(auth.registerAccount({"r@x.test", "pw", std::nullopt, std::nullopt}));
  // A token that expires within the margin; the refreshed one lives for the server's 900 s.
  const auto expiring = server.auth().issueAccessToken(pair.user->userId, server.auth().now() + 60);
  // Written straight into the storage, so the manager meets the expiring token on its first read.
  runReal(storage->write({expiring, *pair.refreshToken, false}));
  server.clearCaptured();
  auto both = [&]() -> platform::async::Task<std::vector<std::optional<std::string>>> {
    // Sized up front, because both fetches hold references to its elements and growth would
    // invalidate them.
    std::vector<std::optional<std::string>> out(2);
    auto scope = co_await platform::async::TaskScope::current();
    auto fetch = [](auth::TokenManager& m, std::optional<std::string>& into) -> platform::async::Task<void> {
      into = co_await m.getValidAccessToken();
    };
    scope->launch(fetch(manager, out[0]));
    scope->launch(fetch(manager, out[1]));
    // The fetches write into this frame's vector, so it may not be returned before both are done.
    co_await scope->join();
    co_return out;
  };
  const auto tokens = runReal(both());
  const auto captured = server.captured();
  // Two callers, one request: the second waited for the first one's refresh.
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].target, "/api/v1/auth/refresh");
  ASSERT_TRUE(tokens[0]);
  EXPECT_EQ(tokens[0], tokens[1]);
  EXPECT_TRUE(server.auth().userOfAccessToken(*tokens[0]));

  // Expiring again, but the session has ended on the server.
  const auto stored = runReal(storage->read());
  // The old access token is paired with the refresh token now in storage, so the refusal comes
  // from the revocation and not from a token already used.
  runReal(storage->write({expiring, stored->refreshToken, false}));
  server.auth().revokeRefreshTokens();
  EXPECT_THROW(runReal(manager.getValidAccessToken()), network::ApiException);
  EXPECT_TRUE(manager.state().value().is<auth::AuthState::LoggedOut>());
  // The order matters: the first call after the revocation throws and signs out, and later calls
  // then yield no token instead of throwing again.
  EXPECT_EQ(runReal(manager.getValidAccessToken()), std::nullopt);
}

}  // namespace
}  // namespace talvora::integration
