/*
 * Checks the requests made by the sign-in, password reset and account calls, and what callers get
 * back from the answers. Each test builds its own Calls, which joins the real client to a fake
 * engine and a virtual-time loop. A test first scripts an answer, then runs a call to its end on
 * the loop, and finally reads the captured request. Failures are scripted as error envelopes,
 * unreadable bodies or transport errors, because the calls treat these differently.
 */
#include <gtest/gtest.h>

#include "core/network/account_api.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/auth_api.hpp"
#include "core/network/password_reset_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/json/json_writer.hpp"
#include "tests/core/network/fixed_locale.hpp"

namespace talvora::core::network {
namespace {

namespace http = platform::http;
using http::testing::FakeAnswer;
using http::testing::FakeHttpEngine;

// The token pair wrapped in the success envelope, shared by the calls that return a pair.
constexpr const char* kPair = R"({"success":true,"data":{"access_token":"a.b.c","refresh_token":"r1"}})";

// One client serves the three APIs, so their requests land in the same engine and can be counted
// together.
struct Calls {
  // Declared first and so destroyed last, after the client and the engine.
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<FakeHttpEngine> engine = std::make_shared<FakeHttpEngine>();
  std::shared_ptr<http::HttpClient> client;
  // The APIs start with a null client and are replaced in the constructor body, once the client
  // exists.
  AuthApi auth{nullptr};
  PasswordResetApi reset{nullptr};
  AccountApi account{nullptr};

  Calls() {
    common::BuildEnvironment env;
    env.apiBaseUrl = "https://backend.test";
    client = talvoraHttpClient(engine, env, std::make_shared<testing::FixedLocale>("en"));
    auth = AuthApi(client);
    reset = PasswordResetApi(client);
    account = AccountApi(client);
  }
  // Needs at least one earlier request, as back() on an empty list is undefined. It returns a
  // copy, which later calls don't change.
  http::EngineRequest last() const { return engine->requests().back().request; }
};

TEST(AuthApi, SendsEachCallToItsPathWithItsBody) {
  Calls c;
  c.engine->setResponder([](const http::EngineRequest&) { return FakeAnswer::json(200, kPair); });
  // The quotes in the password must arrive escaped, and the absent third member must leave no key
  // in the body.
  const auto pair = c.loop.run(c.auth.login({"me@x.test", "pw \"1\"", std::nullopt}));
  EXPECT_EQ(pair.accessToken, "a.b.c");
  EXPECT_EQ(pair.refreshToken, "r1");
  EXPECT_EQ(c.last().method, http::HttpMethod::Post);
  EXPECT_EQ(c.last().url, "https://backend.test/api/v1/auth/login");
  EXPECT_EQ(c.last().body, R"({"email":"me@x.test","password":"pw \"1\""})");
  // Without a guest token no Authorization header may be sent, not even an empty one.
  EXPECT_FALSE(c.last().headers.contains("Authorization"));

  c.loop.run(c.auth.registerAccount({"me@x.test", "pw", "Me", std::nullopt}));
  EXPECT_EQ(c.last().url, "https://backend.test/api/v1/auth/register");
  EXPECT_EQ(c.last().body, R"({"email":"me@x.test","password":"pw","display_name":"Me"})");
  EXPECT_FALSE(c.last().headers.contains("Authorization"));

  c.loop.run(c.auth.refresh("r1"));
  EXPECT_EQ(c.last().url, "https://backend.test/api/v1/auth/refresh");
  EXPECT_EQ(c.last().body, R"({"refresh_token":"r1"})");
}

TEST(AuthApi, RegisterWithAGuestTokenSendsItAsTheBearerUnchanged) {
  // An empty token still yields the header "Bearer " because what counts is that a token was
  // passed, not what it holds.
  for (const std::string token : {"guest.jwt.token", ""}) {
    Calls c;
    c.engine->setResponder([](const http::EngineRequest&) { return FakeAnswer::json(200, kPair); });
    c.loop.run(c.auth.registerAccount({"a@b.c", "pw", std::nullopt, std::nullopt}, token));
    // Comparing the full list also rules out a second Authorization header.
    EXPECT_EQ(c.last().headers.getAll("Authorization"), std::vector<std::string>{"Bearer " + token});
    EXPECT_EQ(c.last().body, R"({"email":"a@b.c","password":"pw"})");
  }
}

TEST(AuthApi, RefusalsAndUnreadableAnswersFailAsTheEnvelopeSays) {
  Calls c;
  // Queued answers are used one per request, so a retry would need an answer that isn't there.
  c.engine->enqueue(
      FakeAnswer::json(401, R"({"success":false,"error":{"code":"INVALID_REFRESH_TOKEN","message":"ended"}})"));
  try {
    c.loop.run(c.auth.refresh("old"));
    // FAIL leaves the test at once, so a call that wrongly succeeds can't go on to the next step.
    FAIL() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.httpStatus(), 401);
    EXPECT_EQ(e.code(), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(e.message(), "ended");
  }
  // A pair without an access token does not decode; the POST is not retried.
  c.engine->enqueue(FakeAnswer::json(200, R"({"success":true,"data":{"refresh_token":"r"}})"));
  try {
    c.loop.run(c.auth.login({"a@b.c", "pw", std::nullopt}));
    FAIL() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.code(), "RESPONSE_DECODE");
  }
  // Two calls, two requests: neither the refusal nor the unreadable pair was sent again.
  EXPECT_EQ(c.engine->requestCount(), 2u);
}

// The caller learns nothing from the answer: an error envelope, an empty body and an HTML page all
// end as a normal return.
TEST(PasswordResetApi, RequestResetNeverReadsTheAnswer) {
  const FakeAnswer answers[] = {
      FakeAnswer::json(500, R"({"success":false,"error":{"code":"BOOM","message":"x"}})"),
      FakeAnswer::withBody(200, "", ""),
      FakeAnswer::withBody(502, "text/html", "<html>bad gateway</html>"),
  };
  for (const auto& answer : answers) {
    Calls c;
    c.engine->enqueue(answer);
    EXPECT_NO_THROW(c.loop.run(c.reset.requestReset("me@x.test")));
    EXPECT_EQ(c.last().url, "https://backend.test/api/v1/auth/forgot-password");
    EXPECT_EQ(c.last().body, R"({"email":"me@x.test"})");
    // Though the body is ignored it still has to be released; an open one would show up here.
    EXPECT_EQ(c.engine->openBodies(), 0u);
  }
  // Ignoring the answer doesn't mean hiding a lost connection, which still reaches the caller as
  // the transport's own exception.
  Calls offline;
  offline.engine->enqueue(FakeAnswer::fail(http::ConnectFailedError("no network")));
  EXPECT_THROW(offline.loop.run(offline.reset.requestReset("me@x.test")), http::ConnectFailedError);
  EXPECT_EQ(offline.engine->requestCount(), 1u);  // a POST: not retried
}

TEST(PasswordResetApi, ResetPasswordSendsTokenThenPassword) {
  Calls c;
  c.engine->enqueue(FakeAnswer::json(200, R"({"success":true,"data":{"reset":true}})"));
  // The slash, question mark and accented letter go into the JSON body as they are, with no URL or
  // Unicode escapes.
  const auto result = c.loop.run(c.reset.resetPassword("tok/en?", "new \u00e9 pw"));
  // The caller gets the data member alone, without the envelope around it.
  EXPECT_EQ(platform::json::writeJson(result), R"({"reset":true})");
  EXPECT_EQ(c.last().url, "https://backend.test/api/v1/auth/reset-password");
  EXPECT_EQ(c.last().body, "{\"token\":\"tok/en?\",\"password\":\"new \u00e9 pw\"}");
}

TEST(AccountApi, ProfileOfASuccessWithoutDataIsAnEmptyObject) {
  Calls c;
  // With no data in the envelope the profile becomes an empty object, so callers can look up keys
  // without handling null first.
  c.engine->enqueue(FakeAnswer::json(200, R"({"success":true})"));
  const auto profile = c.loop.run(c.account.profile());
  EXPECT_TRUE(profile.isObject());
  EXPECT_TRUE(profile.empty());
  EXPECT_EQ(c.last().method, http::HttpMethod::Get);
  EXPECT_EQ(c.last().url, "https://backend.test/api/v1/me/profile");
  EXPECT_TRUE(c.last().body.empty());
}

}  // namespace
}  // namespace talvora::core::network
