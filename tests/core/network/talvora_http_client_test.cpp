/*
 * Builds clients with talvoraHttpClient over a fake engine and a virtual clock, and checks what
 * the factory adds to plain sending: the check of the base URL, retries, default headers, time
 * limits, logging and the configure hook. ClientSetup holds the engine and the locale that its
 * client uses, so a test scripts the answers first, then calls send(), then reads the recorded
 * requests or the waits between them. Waiting costs no real time.
 */
#include "core/network/talvora_http_client.hpp"

#include <gtest/gtest.h>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/http/transport_errors.hpp"
#include "tests/core/network/fixed_locale.hpp"

namespace talvora::core::network {
namespace {

namespace http = platform::http;
using http::testing::FakeAnswer;
using http::testing::FakeHttpEngine;

common::BuildEnvironment environment(bool debugLogging = false) {
  common::BuildEnvironment env;
  env.apiBaseUrl = "https://api.talvora.test/base";
  env.debugLogging = debugLogging;
  return env;
}

// Engine and locale are shared with the client, so a test can still change the language or add
// answers after the client has been built.
struct ClientSetup {
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<FakeHttpEngine> engine = std::make_shared<FakeHttpEngine>();
  std::shared_ptr<testing::FixedLocale> locale = std::make_shared<testing::FixedLocale>("de");
  std::shared_ptr<http::HttpClient> client;

  // The client is built in the body, when the engine and the locale have been created by their
  // member initialisers.
  explicit ClientSetup(bool debugLogging = false) {
    client = talvoraHttpClient(engine, environment(debugLogging), locale);
  }

  // Sends one request through the client, retries included, and returns the final status. Answers
  // must be in place before the call, because the loop runs the whole exchange before this
  // returns.
  std::int32_t send(http::HttpMethod method, std::string path = "/api/v1/x") {
    http::HttpRequest request;
    request.method = method;
    request.url = std::move(path);
    // The lambda captures nothing: client and request are parameters, so the coroutine frame holds
    // them while the send is suspended.
    auto task = [](std::shared_ptr<http::HttpClient> client,
                   http::HttpRequest request) -> platform::async::Task<std::int32_t> {
      auto response = co_await client->send(std::move(request));
      // Reads the body to its end, so that the exchange is complete when the status is returned.
      co_await response.readBody();
      co_return response.status();
    };
    return loop.run(task(client, std::move(request)));
  }

  // Milliseconds between the starts of successive attempts; empty after fewer than two requests.
  // The answers in these tests take no time of their own, so each gap is the wait before a retry.
  std::vector<std::int64_t> waits() const {
    std::vector<std::int64_t> out;
    auto sent = engine->requests();
    for (std::size_t i = 1; i < sent.size(); ++i) out.push_back(sent[i].atMillis - sent[i - 1].atMillis);
    return out;
  }
};

TEST(TalvoraHttpClient, ABaseUrlIsRefusedUnlessItsOriginReadsAndIsHttpsOrLoopbackHttp) {
  auto engine = std::make_shared<FakeHttpEngine>();
  auto locale = std::make_shared<testing::FixedLocale>("en");
  // The scheme is compared without regard to case. https is accepted for named hosts, http only
  // for localhost, ::1 and addresses starting with 127. The host is judged as a whole:
  // 127.0.0.1.example.test merely begins like a loopback address and is refused. Ports 0 and 99999
  // lie outside the valid range.
  const std::pair<std::string, bool> cases[] = {
      {"https://api.talvora.test", true},
      {"HTTPS://api.talvora.test:8443/base", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.1.2.3", true},
      {"http://localhost:9000/", true},
      {"http://[::1]:9000", true},
      {"http://api.talvora.test", false},
      {"HTTP://api.talvora.test", false},
      {"http://127.0.0.1.example.test", false},
      {"http://localhost.example.test", false},
      {"http://10.0.0.1", false},
      // An origin that cannot be read is refused, wherever it seems to lead.
      {"http://user@api.talvora.test", false},
      {"http://127.0.0.1@api.talvora.test", false},
      {"https://user:pw@api.talvora.test", false},
      {"http://127.0.0.1%2F@api.talvora.test", false},
      {"https://api.talvora.test%2Fevil.test", false},
      {"http://127.0.0.1\\@api.talvora.test", false},
      {"http://127.0.0.1:99999", false},
      {"https://api.talvora.test:0", false},
      {"https://", false},
      {"api.talvora.test", false},
      {"", false},
      {"ftp://api.talvora.test", false},
  };
  for (const auto& [url, accepted] : cases) {
    common::BuildEnvironment env;
    env.apiBaseUrl = url;
    if (accepted) {
      EXPECT_NO_THROW(talvoraHttpClient(engine, env, locale)) << url;
    } else {
      // The refusal comes while the client is being built, so no request can go out to such an
      // address.
      EXPECT_THROW(talvoraHttpClient(engine, env, locale), RefusedApiBaseUrl) << url;
    }
  }
}

TEST(TalvoraHttpClient, RetriesReadsOnServerErrorsWithGrowingWaits) {
  ClientSetup s;
  // Three answers cover the first attempt and two retries. The last 503 is returned as a normal
  // status, not thrown.
  for (int i = 0; i < 3; ++i) s.engine->enqueue(FakeAnswer::json(503, "{}"));
  EXPECT_EQ(s.send(http::HttpMethod::Get), 503);
  const auto waits = s.waits();
  // Guards the two index accesses below.
  ASSERT_EQ(waits.size(), 2u);
  // The wait may exceed its base of 1000 ms by up to 999 ms; for the second retry the base doubles
  // to 2000.
  EXPECT_TRUE(waits[0] >= 1000 && waits[0] <= 1999) << waits[0];
  EXPECT_TRUE(waits[1] >= 2000 && waits[1] <= 2999) << waits[1];
}

// A retry needs both a repeatable method and a server error. The POST fails the first condition;
// the GETs with 429 and 404 fail the second.
TEST(TalvoraHttpClient, SendsPostsOnceAndHandsOnClientErrorsAtOnce) {
  const std::pair<http::HttpMethod, std::int32_t> cases[] = {
      {http::HttpMethod::Post, 503}, {http::HttpMethod::Get, 429}, {http::HttpMethod::Get, 404}};
  for (const auto& [method, status] : cases) {
    ClientSetup s;
    // A responder answers any number of requests, so an unwanted retry would get its answer and
    // show up in the count. The init capture gives the structured binding a name of its own, which
    // also compiles where bindings cannot be captured directly.
    s.engine->setResponder([status = status](const http::EngineRequest&) { return FakeAnswer::json(status, "{}"); });
    EXPECT_EQ(s.send(method), status);
    EXPECT_EQ(s.engine->requestCount(), 1u) << status;
  }
}

TEST(TalvoraHttpClient, HonoursRetryAfter) {
  ClientSetup s;
  auto busy = FakeAnswer::json(503, "{}");
  // The header counts in seconds, the waits in milliseconds: 5 becomes 5000.
  busy.headers.append("Retry-After", "5");
  s.engine->enqueue(busy);
  s.engine->enqueue(FakeAnswer::json(200, "{}"));
  EXPECT_EQ(s.send(http::HttpMethod::Get), 200);
  // Exactly 5000, with nothing added: the server's value replaces the usual first wait of 1000 to
  // 1999.
  EXPECT_EQ(s.waits(), std::vector<std::int64_t>{5000});
}

TEST(TalvoraHttpClient, EveryRequestCarriesTheJsonTypeTheCurrentLanguageAndTheTimeouts) {
  ClientSetup s;
  s.engine->setResponder([](const http::EngineRequest&) { return FakeAnswer::json(200, "{}"); });
  s.send(http::HttpMethod::Get, "/api/v1/me/profile");
  // Changed between two sends of the same client, so a language remembered from the time of
  // building would fail the second check.
  s.locale->set("zh-Hans");
  s.send(http::HttpMethod::Post, "/api/v1/auth/login");
  const auto sent = s.engine->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].request.url, "https://api.talvora.test/api/v1/me/profile");
  // Compares the whole set of headers, so an additional default header would fail here too.
  EXPECT_EQ(sent[0].request.headers,
            (http::HttpHeaders{{"Content-Type", "application/json"}, {"Accept-Language", "de"}}));
  EXPECT_EQ(sent[1].request.headers,
            (http::HttpHeaders{{"Content-Type", "application/json"}, {"Accept-Language", "zh-Hans"}}));
  EXPECT_EQ(sent[0].request.timeouts, (http::HttpTimeouts{15000, 585000, 585000}));
  // The locale is asked once for each request, and not at all while the client is built.
  EXPECT_EQ(s.locale->asked(), 2);
}

TEST(TalvoraHttpClient, LogsOnlyWhenTheSwitchIsOn) {
  for (bool debugLogging : {false, true}) {
    ClientSetup s(debugLogging);
    s.engine->setResponder([](const http::EngineRequest&) { return FakeAnswer::json(200, "{}"); });
    ::testing::internal::CaptureStdout();
    // The client already exists when the capture starts, so only output from sending counts.
    s.send(http::HttpMethod::Get);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // With the switch off nothing at all may be printed; with it on, some output is enough and its
    // wording is left open.
    EXPECT_EQ(out.empty(), !debugLogging) << out;
  }
}

// The hook gets the very object that the factory returns, so what it sets up there applies to the
// caller's client.
TEST(TalvoraHttpClient, ConfigureRunsOnceWithTheFinishedClientAndItsFailurePropagates) {
  auto engine = std::make_shared<FakeHttpEngine>();
  auto locale = std::make_shared<testing::FixedLocale>("en");
  http::HttpClient* seen = nullptr;
  int calls = 0;
  auto client = talvoraHttpClient(engine, environment(), locale, [&](http::HttpClient& c) {
    seen = &c;
    ++calls;
  });
  EXPECT_EQ(seen, client.get());
  EXPECT_EQ(calls, 1);
  // An exception from the hook leaves the factory unchanged, and the caller gets no
  // half-configured client.
  EXPECT_THROW(
      talvoraHttpClient(engine, environment(), locale, [](http::HttpClient&) { throw std::runtime_error("x"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace talvora::core::network
