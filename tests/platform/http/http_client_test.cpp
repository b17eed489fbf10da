/*
 * Exercises the HTTP client's retries, header checks, interceptors, logging and closing without a
 * network. Tests that send build a virtual-time loop, a fake engine with queued answers or a
 * responder, and a client over both; sendAndRead() carries a request through and the engine's
 * record of requests is then examined. Because the clock is virtual, waits of seconds or minutes
 * take no real time and can be measured from the recorded send times.
 */
#include "platform/http/http_client.hpp"

#include <gtest/gtest.h>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {
namespace {

using testing::FakeAnswer;
using testing::FakeHttpEngine;

// Retries run with the policy's defaults, random jitter included; a test that needs exact waits
// replaces the jitter in its copy. The base URL is put before the relative paths that request()
// makes.
HttpClientConfig retryingConfig() {
  HttpClientConfig config;
  config.baseUrl = "http://backend.test";
  config.retry = RetryPolicy{};
  return config;
}

struct Sent {
  std::int32_t status = 0;
  std::string body;
};

// Reads the body while the response is still alive in this coroutine and hands back plain values
// that outlast it. The client is held by reference, so it must live until the task ends.
async::Task<Sent> sendAndRead(HttpClient& client, HttpRequest request) {
  auto response = co_await client.send(std::move(request));
  Sent out;
  out.status = response.status();
  out.body = co_await response.readBody();
  co_return out;
}

// Drops the result so that the exchange can be launched as a job without a value; exceptions still
// pass through.
async::Task<void> sendIgnoringAnswer(HttpClient& client, HttpRequest request) {
  co_await sendAndRead(client, std::move(request));
}

HttpRequest request(HttpMethod method, std::string path = "/api/v1/x") {
  HttpRequest r;
  r.method = method;
  r.url = std::move(path);
  return r;
}

// Milliseconds between the starts of neighbouring requests, so the time an attempt itself took is
// included. Three requests give two gaps; one or none gives an empty list.
std::vector<std::int64_t> gaps(const FakeHttpEngine& engine) {
  std::vector<std::int64_t> out;
  auto requests = engine.requests();
  for (std::size_t i = 1; i < requests.size(); ++i) out.push_back(requests[i].atMillis - requests[i - 1].atMillis);
  return out;
}

TEST(HttpClientRetry, GetAnswered503ThreeTimesMakesThreeAttemptsAndHandsOnTheLast) {
  // The real random source: the waits must stay in their windows whatever it draws.
  for (int round = 0; round < 20; ++round) {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    // The bodies differ so that the test can tell which of the three answers reached the caller.
    engine->enqueue(FakeAnswer::json(503, "first"));
    engine->enqueue(FakeAnswer::json(503, "second"));
    engine->enqueue(FakeAnswer::json(503, "third"));
    HttpClient client(engine, retryingConfig());
    const Sent sent = loop.run(sendAndRead(client, request(HttpMethod::Get)));
    EXPECT_EQ(sent.status, 503);
    EXPECT_EQ(sent.body, "third");
    // The base wait doubles from 1000 to 2000 ms and jitter adds 0 to 999, which gives the windows
    // 1000 to 1999 and 2000 to 2999.
    const auto waits = gaps(*engine);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_GE(waits[0], 1000);
    EXPECT_LE(waits[0], 1999);
    EXPECT_GE(waits[1], 2000);
    EXPECT_LE(waits[1], 2999);
    EXPECT_EQ(engine->openBodies(), 0u);  // the retried answers were released
  }
}

// Each case lists the answers queued, the requests expected and the status the caller should see.
// A case that expects one attempt queues one answer.
TEST(HttpClientRetry, OnlyReadsAreRetriedAndOnlyOnServerErrors) {
  struct Case {
    HttpMethod method;
    std::vector<std::int32_t> statuses;
    std::size_t attempts;
    std::int32_t handedOn;
  };
  // 599 and 500 lie inside the retried range while 499 and 600 lie just outside it. For {502, 200}
  // the second attempt succeeds and ends the retries; three 500s use up the attempts and the last
  // is handed on.
  const Case cases[] = {
      {HttpMethod::Post, {503}, 1, 503},         {HttpMethod::Put, {500}, 1, 500},
      {HttpMethod::Patch, {502}, 1, 502},        {HttpMethod::Delete, {599}, 1, 599},
      {HttpMethod::Get, {429}, 1, 429},          {HttpMethod::Get, {404}, 1, 404},
      {HttpMethod::Get, {502, 200}, 2, 200},     {HttpMethod::Head, {500, 500, 500}, 3, 500},
      {HttpMethod::Options, {599, 204}, 2, 204}, {HttpMethod::Get, {600}, 1, 600},
      {HttpMethod::Get, {499}, 1, 499},
  };
  for (const auto& c : cases) {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    for (auto status : c.statuses) engine->enqueue(FakeAnswer::json(status, "{}"));
    HttpClient client(engine, retryingConfig());
    const Sent sent = loop.run(sendAndRead(client, request(c.method)));
    EXPECT_EQ(engine->requestCount(), c.attempts) << methodName(c.method) << " " << c.statuses.front();
    EXPECT_EQ(sent.status, c.handedOn);
  }
}

TEST(HttpClientRetry, RetryAfterLengthensTheWaitButNeverShortensIt) {
  // With no jitter the first wait is 1000 ms. "5" raises it to 5000, spaces around the number are
  // accepted, and "0" and "1" ask for no more than the base. The fraction, the date and the
  // negative number leave the base wait as it is.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"5", 5000},  {" 5 ", 5000}, {"0", 1000}, {"1", 1000}, {"2.5", 1000}, {"Wed, 21 Oct 2015 07:28:00 GMT", 1000},
      {"-3", 1000},
  };
  for (const auto& [header, wait] : cases) {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    auto busy = FakeAnswer::json(503, "{}");
    busy.headers.append("Retry-After", header);
    engine->enqueue(busy);
    engine->enqueue(FakeAnswer::json(200, "{}"));
    auto config = retryingConfig();
    // Fixing the jitter at zero lets the gap be compared exactly instead of with a window.
    config.retry->jitterMillis = [] { return std::int64_t{0}; };
    HttpClient client(engine, config);
    loop.run(sendAndRead(client, request(HttpMethod::Get)));
    EXPECT_EQ(gaps(*engine), std::vector<std::int64_t>{wait}) << header;
  }
}

TEST(HttpClientRetry, WaitFormula) {
  EXPECT_EQ(RetryPolicy::waitMillis(1, 0, std::nullopt), 1000);
  EXPECT_EQ(RetryPolicy::waitMillis(2, 999, std::nullopt), 2999);
  // The seventh wait would be 1000 * 2^6 = 64000 ms; it is cut to 60000 and the 5 ms of jitter
  // come on top.
  EXPECT_EQ(RetryPolicy::waitMillis(7, 5, std::nullopt), 60005);  // capped before the jitter
  EXPECT_EQ(RetryPolicy::waitMillis(40, 0, std::nullopt), 60000);
  // The server's 120 seconds exceed both the computed 1010 ms and the 60000 ms cap, and no jitter
  // is added to them.
  EXPECT_EQ(RetryPolicy::waitMillis(1, 10, 120), 120000);
  // A huge "Retry-After" saturates instead of overflowing.
  EXPECT_EQ(RetryPolicy::waitMillis(1, 0, RetryPolicy::parseRetryAfterSeconds("99999999999999999999999")),
            std::numeric_limits<std::int64_t>::max());
}

TEST(HttpClientRetry, ExchangesWithoutAnAnswerAreRetriedForReadsOnly) {
  {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    // The failure arrives 585000 virtual milliseconds after the request, so that time must be
    // taken off the first gap below.
    engine->enqueue(FakeAnswer::fail(HttpTimeoutError(HttpTimeoutError::Kind::Request, "slow"), 585000));
    engine->enqueue(FakeAnswer::fail(ConnectFailedError("refused")));
    engine->enqueue(FakeAnswer::json(200, "ok"));
    HttpClient client(engine, retryingConfig());
    EXPECT_EQ(loop.run(sendAndRead(client, request(HttpMethod::Get))).body, "ok");
    const auto requests = engine->requests();
    ASSERT_EQ(requests.size(), 3u);
    // Waits are counted from the failure, which came after the time-out.
    const auto first = requests[1].atMillis - requests[0].atMillis - 585000;
    const auto second = requests[2].atMillis - requests[1].atMillis;
    EXPECT_TRUE(first >= 1000 && first <= 1999) << first;
    EXPECT_TRUE(second >= 2000 && second <= 2999) << second;
  }
  {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    // When every attempt fails without an answer, the caller gets the exception itself after the
    // third.
    for (int i = 0; i < 3; ++i) engine->enqueue(FakeAnswer::fail(BrokenTransferError("reset")));
    HttpClient client(engine, retryingConfig());
    EXPECT_THROW(loop.run(sendAndRead(client, request(HttpMethod::Get))), BrokenTransferError);
    EXPECT_EQ(engine->requestCount(), 3u);
  }
  {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    // A single queued failure is enough: a POST is not repeated even when the connection was
    // refused.
    engine->enqueue(FakeAnswer::fail(ConnectFailedError("refused")));
    HttpClient client(engine, retryingConfig());
    EXPECT_THROW(loop.run(sendAndRead(client, request(HttpMethod::Post))), ConnectFailedError);
    EXPECT_EQ(engine->requestCount(), 1u);
  }
}

TEST(HttpClientRetry, CancellingDuringTheWaitEndsWithoutAnotherAttempt) {
  async::testing::VirtualTimeLoop loop;
  auto engine = std::make_shared<FakeHttpEngine>();
  // A responder answers any number of requests, so an unwanted second attempt would show up in the
  // count.
  engine->setResponder([](const EngineRequest&) { return FakeAnswer::json(503, "{}"); });
  HttpClient client(engine, retryingConfig());
  auto job = async::launch(loop.executor(), sendIgnoringAnswer(client, request(HttpMethod::Get)));
  // 500 ms is less than the shortest wait of 1000, so the first answer is in and the client is
  // between attempts when the job is cancelled.
  loop.advanceBy(500);
  EXPECT_EQ(engine->requestCount(), 1u);
  job.cancel();
  // Running until idle would fire a retry timer that had survived the cancellation.
  loop.advanceUntilIdle();
  EXPECT_TRUE(job.isCancelled());
  EXPECT_EQ(engine->requestCount(), 1u);
}

TEST(HttpClient, RefusesHeadersThatCouldChangeTheRequestBeforeSending) {
  // Line breaks could end the header early and start another, and a colon in the name would move
  // the split between name and value. The zero byte needs the explicit length to get into the
  // string at all.
  const std::pair<std::string, std::string> bad[] = {
      {"X-Id", "a\r\nInjected: 1"},
      {"X-Id", "a\nb"},
      {"X-Id", std::string("a\0b", 3)},
      {"X-\rId", "v"},
      {"", "v"},
      {"X:Id", "v"},
  };
  for (const auto& [name, value] : bad) {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    // The engine would answer 200, so the exception can only come from the client's own check.
    engine->setResponder([](const EngineRequest&) { return FakeAnswer::json(200, "{}"); });
    HttpClient client(engine, retryingConfig());
    auto r = request(HttpMethod::Get);
    r.headers.append(name, value);
    EXPECT_THROW(loop.run(sendAndRead(client, r)), InvalidHeaderError) << name;
    EXPECT_EQ(engine->requestCount(), 0u);
  }
}

TEST(HttpClient, DefaultRequestInterceptorsAndTimeoutsShapeWhatIsSent) {
  async::testing::VirtualTimeLoop loop;
  auto engine = std::make_shared<FakeHttpEngine>();
  engine->setResponder([](const EngineRequest&) { return FakeAnswer::json(200, "{}"); });
  auto config = retryingConfig();
  int asked = 0;
  // The counter shows that the default step runs once for each request sent by the caller: the
  // first carries 1, the second 2.
  config.defaultRequest.push_back([&](HttpRequest& r) { r.headers.set("X-Asked", std::to_string(++asked)); });
  config.timeouts = {15000, 585000, 585000};
  HttpClient client(engine, config);
  std::vector<std::string> order;
  // The interceptor added first is the outermost: it runs first, and the header it appends is
  // already there when the inner one looks.
  client.addSendInterceptor([&](HttpRequest r, HttpSender next) -> async::Task<HttpResponse> {
    order.push_back("outer");
    r.headers.append("X-Outer", "1");
    co_return co_await next(std::move(r));
  });
  client.addSendInterceptor([&](HttpRequest r, HttpSender next) -> async::Task<HttpResponse> {
    order.push_back("inner");
    EXPECT_TRUE(r.headers.contains("X-Outer"));
    co_return co_await next(std::move(r));
  });
  auto first = request(HttpMethod::Get, "/api/v1/items");
  first.query = {{"q", "a b"}};
  // Overrides one time-out only; the other two must still come from the client's configuration,
  // giving {15000, 585000, 250}.
  first.timeouts.socketMillis = 250;
  loop.run(sendAndRead(client, first));
  loop.run(sendAndRead(client, request(HttpMethod::Post, "/api/v1/other")));

  const auto sent = engine->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].request.url, "http://backend.test/api/v1/items?q=a%20b");
  EXPECT_EQ(sent[0].request.headers.get("X-Asked"), "1");
  EXPECT_EQ(sent[1].request.headers.get("X-Asked"), "2");
  EXPECT_EQ(sent[0].request.timeouts, (HttpTimeouts{15000, 585000, 250}));
  EXPECT_EQ(sent[1].request.timeouts, (HttpTimeouts{15000, 585000, 585000}));
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "outer", "inner"}));
}

TEST(HttpClient, AFailingInterceptorFailsTheRequestBeforeAnythingIsSent) {
  async::testing::VirtualTimeLoop loop;
  auto engine = std::make_shared<FakeHttpEngine>();
  engine->setResponder([](const EngineRequest&) { return FakeAnswer::json(200, "{}"); });
  HttpClient client(engine, retryingConfig());
  int calls = 0;
  client.addSendInterceptor([&](HttpRequest r, HttpSender next) -> async::Task<HttpResponse> {
    // The condition holds from the first call on, so next is not reached; the co_return below is
    // still what makes this lambda a coroutine.
    if (++calls > 0) throw std::runtime_error("no token");
    co_return co_await next(std::move(r));
  });
  EXPECT_THROW(loop.run(sendAndRead(client, request(HttpMethod::Get))), std::runtime_error);
  // One call shows that the interceptor's exception is not retried, although this is a GET under a
  // retrying configuration.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(engine->requestCount(), 0u);
}

TEST(HttpClient, LoggingWritesBasicLinesAndMasksSecretsWhereHeadersAppear) {
  for (auto level : {HttpLogging::Level::Info, HttpLogging::Level::Headers}) {
    async::testing::VirtualTimeLoop loop;
    auto engine = std::make_shared<FakeHttpEngine>();
    // The bodies of the answer and the request contain words from the list searched for below, so
    // logging either body would fail the test at both levels.
    auto answer = FakeAnswer::json(200, "{\"secret\":1}");
    answer.headers.append("Set-Cookie", "session=abc");
    answer.headers.append("Authentication-Info", "nextnonce=answer-nonce");
    answer.headers.append("X-Refresh-Token", "answer-refresh");
    answer.headers.append("x-api-key", "answer-key");
    engine->enqueue(answer);
    auto config = retryingConfig();
    std::vector<std::string> lines;
    // The line arrives as a view, so it is copied into a string to be kept for the checks.
    config.logging = HttpLogging{level, [&](std::string_view line) { lines.emplace_back(line); }};
    HttpClient client(engine, config);
    auto r = request(HttpMethod::Post);
    // Names are given in mixed case here and in the answer, so masking must not depend on how a
    // header is spelled.
    r.headers.append("authorization", "Bearer token-123");
    r.headers.append("Cookie", "c=1");
    r.headers.append("Proxy-Authorization", "Basic proxy-secret");
    r.headers.append("X-Access-Token", "request-token");
    r.headers.append("X-Plain", "shown");
    r.body = "{\"password\":\"pw\"}";
    loop.run(sendAndRead(client, r));
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_NE(all.find("REQUEST: POST http://backend.test/api/v1/x"), std::string::npos) << all;
    EXPECT_NE(all.find("RESPONSE: 200 POST http://backend.test/api/v1/x"), std::string::npos) << all;
    for (const char* secret : {"token-123", "c=1", "session=abc", "password", "secret", "proxy-secret", "request-token",
                               "answer-nonce", "answer-refresh", "answer-key"}) {
      EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    }
    // The harmless header must appear at the Headers level and be absent at Info; this proves that
    // headers really were logged when the secrets were not found.
    EXPECT_EQ(all.find("X-Plain: shown") != std::string::npos, level == HttpLogging::Level::Headers) << all;
  }
}

TEST(HttpClient, ClosingOneClientLeavesTheSharedEngineWorking) {
  async::testing::VirtualTimeLoop loop;
  auto engine = std::make_shared<FakeHttpEngine>();
  engine->setResponder([](const EngineRequest&) { return FakeAnswer::json(200, "{}"); });
  // Both clients share ownership of one engine. Closing the first must make its own requests fail
  // without shutting down the engine that the second still uses.
  HttpClient first(engine, retryingConfig());
  HttpClient second(engine, retryingConfig());
  first.close();
  EXPECT_THROW(loop.run(sendAndRead(first, request(HttpMethod::Get))), HttpClientClosedError);
  EXPECT_EQ(loop.run(sendAndRead(second, request(HttpMethod::Get))).status, 200);
}

}  // namespace
}  // namespace talvora::platform::http
