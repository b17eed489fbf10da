/*
 * Checks a client that adds the stored access token to requests for its own origin. Two fake
 * engines are kept apart: one answers the requests themselves, the other, inherited from the base
 * fixture, answers refreshes. Each test puts a token pair into the memory storage and sends
 * through the client on the virtual-time loop. Counting the two engines separately shows whether a
 * refresh ran and whether the request went out at all.
 */
#include "core/auth/authed_http_client.hpp"

#include <gtest/gtest.h>

#include "core/network/account_api.hpp"
#include "core/network/api_exception.hpp"
#include "tests/core/auth/auth_fixture.hpp"

namespace talvora::core::auth {
namespace {

namespace http = platform::http;
using http::testing::FakeAnswer;
using http::testing::FakeHttpEngine;
using testing::AuthFixture;
using testing::jwtExpiringAt;
using testing::kNow;

struct AuthedFixture : AuthFixture {
  std::shared_ptr<FakeHttpEngine> apiEngine = std::make_shared<FakeHttpEngine>();
  std::shared_ptr<http::HttpClient> client;

  AuthedFixture() {
    class German final : public common::LocaleProvider {
     public:
      // Differs from the "en" of the base fixture, so a "de" header can only come from this
      // client's own provider.
      std::string languageTag() const override { return "de"; }
    };
    common::BuildEnvironment env;
    env.apiBaseUrl = "https://backend.test";
    client = authedHttpClient(apiEngine, env, std::make_shared<German>(), manager);
  }

  std::int32_t send(http::HttpRequest request) {
    // The lambda captures nothing and takes both values as parameters: they are kept in the
    // coroutine frame, while captures would live in the lambda object, which is gone before the
    // task runs.
    auto task = [](std::shared_ptr<http::HttpClient> c, http::HttpRequest r) -> platform::async::Task<std::int32_t> {
      auto response = co_await c->send(std::move(r));
      co_return response.status();
    };
    return loop.run(task(client, std::move(request)));
  }
};

http::HttpRequest profileRequest() {
  http::HttpRequest r;
  r.url = "/api/v1/me/profile";
  return r;
}

TEST(AuthedHttpClient, AddsTheBearerOfAValidTokenOrNothing) {
  AuthedFixture f;
  f.apiEngine->setResponder([](const http::EngineRequest&) { return FakeAnswer::json(200, R"({"success":true})"); });
  // Nothing is stored yet: the request still goes out, just without the header.
  EXPECT_EQ(f.send(profileRequest()), 200);
  EXPECT_FALSE(f.apiEngine->requests().back().request.headers.contains("Authorization"));

  const auto token = jwtExpiringAt(kNow + 3600);
  f.storage->put(StoredTokens{token, "r", false});
  auto withOwn = profileRequest();
  withOwn.headers.append("Authorization", "Earlier");  // appended after it, not replacing it
  f.send(withOwn);
  const auto sent = f.apiEngine->requests().back().request;
  EXPECT_EQ(sent.headers.getAll("Authorization"), (std::vector<std::string>{"Earlier", "Bearer " + token}));
  EXPECT_EQ(sent.headers.get("Accept-Language"), "de");
  EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");
}

TEST(AuthedHttpClient, AnotherOriginGetsNoTokenAndCausesNoRefresh) {
  AuthedFixture f;
  f.storage->put(StoredTokens{jwtExpiringAt(kNow), "r", false});  // expiring: a refresh would be due
  f.apiEngine->setResponder([](const http::EngineRequest&) { return FakeAnswer::json(200, "{}"); });
  // The second and third URLs differ from the base only in scheme or port. In the fourth, the text
  // before "@" is user info, so the host is elsewhere.test; the last names a host but no scheme.
  for (const char* url : {"http://elsewhere.test/voice.mp3", "http://backend.test/x", "https://backend.test:8080/x",
                          "https://backend.test@elsewhere.test/x", "//elsewhere.test/x"}) {
    http::HttpRequest r;
    r.url = url;
    f.send(r);
    EXPECT_FALSE(f.apiEngine->requests().back().request.headers.contains("Authorization")) << url;
  }
  EXPECT_EQ(f.refreshCalls(), 0u);
}

TEST(AuthedHttpClient, A401AnswerIsHandedBackWithoutRefreshOrLogout) {
  AuthedFixture f;
  const StoredTokens stored{jwtExpiringAt(kNow + 3600), "r", false};
  f.storage->put(stored);
  f.loop.run(f.manager->initialize());
  f.apiEngine->enqueue(FakeAnswer::json(401, R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"no"}})"));
  network::AccountApi account(f.client);
  try {
    f.loop.run(account.profile());
    FAIL() << "no failure";
  } catch (const network::ApiException& e) {
    EXPECT_EQ(e.httpStatus(), 401);
  }
  // One request means the refused call was not sent a second time.
  EXPECT_EQ(f.apiEngine->requestCount(), 1u);
  EXPECT_EQ(f.refreshCalls(), 0u);
  EXPECT_EQ(f.storage->stored(), stored);
  EXPECT_TRUE(f.manager->state().value().is<AuthState::LoggedIn>());
}

TEST(AuthedHttpClient, AFailedRefreshFailsTheRequestBeforeAnythingIsSent) {
  AuthedFixture f;
  // A token expiring right now is within the 300 seconds' lead, so the send has to refresh first.
  f.storage->put(StoredTokens{jwtExpiringAt(kNow), "r", false});
  f.authEngine->enqueue(FakeAnswer::json(500, R"({"success":false,"error":{"code":"DOWN","message":"x"}})"));
  try {
    f.send(profileRequest());
    FAIL() << "no failure";
  } catch (const network::ApiException& e) {
    EXPECT_EQ(e.code(), "DOWN");
  }
  // The refresh error reaches the sender in place of a response; the request does not go out
  // without a token.
  EXPECT_EQ(f.apiEngine->requestCount(), 0u);
  EXPECT_EQ(f.refreshCalls(), 1u);
}

}  // namespace
}  // namespace talvora::core::auth
