// The HTTP client over real libcurl against the devserver on a loopback port.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/async/async.hpp"
#include "platform/http/http.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server.hpp"
#include "tools/devserver/stalled_listener.hpp"

namespace talvora::integration {
namespace {

namespace async = platform::async;
using namespace platform::http;
using tools::devserver::DevChunk;
using tools::devserver::DevEnding;
using tools::devserver::DevReply;
using tools::devserver::DevRequest;
using tools::devserver::DevServer;

// Drives the HTTP client against scripted routes of a server started afresh for each test, then
// checks both ends: what the caller received or which error it got, and what the server captured.
// Most tests hand a coroutine such as sendAndRead to runReal and look at its result. Those that
// must act in the middle of an exchange launch jobs on an io_context of their own and cancel them.
// Clients from makeClient share the fixture's engine, so several tests finish by checking that no
// transfer is left on it.
class HttpLoopback : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  HttpClient makeClient(HttpTimeouts timeouts = {}) {
    HttpClientConfig config;
    // The path is there to be dropped: a request for "/ok" must reach the route "/ok" and not
    // "/replaced/path/ok".
    config.baseUrl = server.baseUrl() + "/replaced/path";
    config.timeouts = timeouts;
    config.retry = RetryPolicy{};
    return HttpClient(engine, config);
  }

  static HttpRequest get(std::string path) {
    HttpRequest r;
    r.url = std::move(path);
    return r;
  }

  // Declared before the engine, so that at teardown the engine goes first, while the server still
  // exists.
  DevServer server;
  std::shared_ptr<CurlEngine> engine = std::make_shared<CurlEngine>();
};

// The request is taken by value and lives in the coroutine's frame; the client is a reference and
// must outlive the task.
async::Task<std::string> sendAndRead(HttpClient& client, HttpRequest request) {
  auto response = co_await client.send(std::move(request));
  co_return co_await response.readBody();
}

// Parameters, not lambda captures: the coroutine outlives the statement that starts it.
async::Task<void> fetchInto(HttpClient& client, HttpRequest request, std::string& out) {
  out = co_await sendAndRead(client, std::move(request));
}

TEST_F(HttpLoopback, SendsTheRequestAsGivenOnTheWire) {
  // The route's literal ".." matches only if nothing on the way collapses dot segments.
  server.routes().add("*", "/api/v1/items/{id}/../x", [](DevRequest&) { return DevReply::json(201, "{\"ok\":true}"); });
  HttpClientConfig config;
  config.baseUrl = server.baseUrl() + "/replaced/path";
  config.defaultRequest.push_back([](HttpRequest& r) {
    r.headers.set("Content-Type", "application/json");
    r.headers.set("Accept-Language", "de");
  });
  HttpClient client(engine, config);
  HttpRequest r;
  r.method = HttpMethod::Put;
  r.url = "/api/v1/items/" + encodePathSegment("a/b ?#%..") + "/../x";
  r.query = {{"q", "x y&z"}, {"page", "2"}};
  // libcurl reads a header line with nothing after its colon as an order to drop that header, so
  // an empty value needs special treatment to reach the wire.
  r.headers.append("X-Empty", "");
  r.headers.append("X-Twice", "1");
  r.headers.append("X-Twice", "2");
  // The é is two bytes in UTF-8, so a Content-Length counted in characters would be one short.
  r.body = "{\"name\":\"caf\xC3\xA9\"}";
  // The closure is a named local because a coroutine lambda reaches its captures through the
  // closure object, which must live until runReal returns.
  auto task = [&]() -> async::Task<std::pair<std::int32_t, std::string>> {
    auto response = co_await client.send(r);
    const auto status = response.status();
    // EXPECT rather than ASSERT: the fatal form contains a plain return, which a coroutine does
    // not allow.
    EXPECT_EQ(response.contentType()->mediaType(), "application/json");
    auto body = co_await response.readBody();
    co_return std::make_pair(status, std::move(body));
  };
  const auto [status, body] = runReal(task());
  EXPECT_EQ(status, 201);
  EXPECT_EQ(body, "{\"ok\":true}");

  const auto captured = server.captured();
  ASSERT_EQ(captured.size(), 1u);
  const DevRequest& seen = captured[0];
  EXPECT_EQ(seen.method, "PUT");
  // In the segment, slash, space, question mark, hash and percent become %2F, %20, %3F, %23 and
  // %25, while its two dots stay. The "/../x" that follows is sent as written. In the query the
  // space becomes %20 and the ampersand %26, so "x y&z" remains one value.
  EXPECT_EQ(seen.target, "/api/v1/items/a%2Fb%20%3F%23%25../../x?q=x%20y%26z&page=2");
  EXPECT_EQ(seen.pathParams.at("id"), "a/b ?#%..");
  EXPECT_EQ(seen.body, r.body);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "127.0.0.1:" + std::to_string(server.port())},
      {"X-Empty", ""},
      {"X-Twice", "1"},
      {"X-Twice", "2"},
      {"Content-Type", "application/json"},
      {"Accept-Language", "de"},
      {"Content-Length", std::to_string(r.body.size())},
  };
  auto headers = seen.headers;
  // Sorting both sides leaves header order out of the check, but repeated names and any extra
  // header still count.
  std::sort(headers.begin(), headers.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(headers, expected);  // nothing of libcurl's own: no Accept, no Expect
}

TEST_F(HttpLoopback, StreamsAChunkedBodyLineByLine) {
  server.routes().add("GET", "/stream", [](DevRequest&) {
    DevReply reply = DevReply::text(200, "text/event-stream", "");
    // The first CR and its LF arrive in different chunks and must make one line end, not an
    // additional blank line. The bare "\n\n" gives "data: 1" and an empty line, and "tail" has no
    // line end at all yet is still delivered.
    reply.chunks = {{0, "event: a\r"}, {20, "\ndata: 1\n\n"}, {20, "data: 2\r\n"}, {0, "tail"}};
    return reply;
  });
  auto client = makeClient();
  auto task = [&]() -> async::Task<std::vector<std::string>> {
    auto response = co_await client.send(get("/stream"));
    auto lines = response.lines();
    // An empty line is an optional holding "", which is true in the loop condition; only the end
    // of the body gives an empty optional.
    std::vector<std::string> out;
    while (auto line = co_await lines.readLine()) out.push_back(*line);
    co_return out;
  };
  EXPECT_EQ(runReal(task()), (std::vector<std::string>{"event: a", "data: 1", "", "data: 2", "tail"}));
}

TEST_F(HttpLoopback, ASlowReaderPausesTheTransferAndLosesNothing) {
  std::string expected;
  // The numbers 0 to 19999 with their line ends make 108890 bytes. As each line differs, a lost,
  // repeated or swapped piece shows in the comparison.
  for (int i = 0; i < 20000; ++i) expected += std::to_string(i) + "\n";
  server.routes().add("GET", "/big", [expected](DevRequest&) {
    DevReply reply = DevReply::text(200, "text/plain", "");
    // Gives 16 pieces, the last one shorter. 7001 is no multiple of 1024, so the pieces do not
    // line up with the client's buffer.
    for (std::size_t at = 0; at < expected.size(); at += 7001) reply.chunks.push_back({0, expected.substr(at, 7001)});
    return reply;
  });
  // A tiny buffer: the transfer is paused and resumed many times.
  HttpClientConfig config;
  config.baseUrl = server.baseUrl();
  HttpClient client(std::make_shared<CurlEngine>(CurlEngine::Options{1024}), config);
  auto task = [&]() -> async::Task<std::string> {
    auto response = co_await client.send(get("/big"));
    std::string body;
    while (auto chunk = co_await response.readChunk()) {
      body += *chunk;
      co_await async::delayMillis(0);  // give the engine time to fill the buffer again
    }
    co_return body;
  };
  EXPECT_EQ(runReal(task()), expected);
}

TEST_F(HttpLoopback, AnAnswerOverTheBodyLimitIsRefusedWithoutReadingItAll) {
  constexpr std::size_t kLimit = HttpResponse::kDefaultMaxBodyBytes;
  server.routes().add("GET", "/declared", [](DevRequest&) {
    DevReply reply = DevReply::json(200, "{");
    // 400 MiB is 419430400 bytes. The refusal has to come from this header alone, since the body
    // never grows beyond its first byte.
    reply.headers.emplace_back("Content-Length", std::to_string(400u * 1024 * 1024));
    reply.ending = DevEnding::Stall;  // only the head and a byte: the refusal cannot wait for the rest
    return reply;
  });
  server.routes().add("GET", "/streamed", [](DevRequest&) {
    DevReply reply = DevReply::json(200, "");
    // With <= the pieces together always pass the limit: were it 3 MiB, `sent` would run through
    // 0, 1, 2 and 3 MiB and queue four pieces. No length is declared here, so the client has to
    // count what arrives.
    for (std::size_t sent = 0; sent <= kLimit; sent += 1024 * 1024)
      reply.chunks.push_back({0, std::string(1024 * 1024, ' ')});
    reply.ending = DevEnding::Stall;
    return reply;
  });
  // Exactly the limit, which is still allowed.
  server.routes().add("GET", "/whole", [](DevRequest&) { return DevReply::json(200, std::string(kLimit, ' ')); });
  // Before a limit, a stalled answer would end only with this time-out.
  auto client = makeClient(HttpTimeouts{.requestMillis = 20000});
  for (const char* path : {"/declared", "/streamed"}) {
    try {
      runReal(sendAndRead(client, get(path)));
      ADD_FAILURE() << path << " was read";
    } catch (const BodyTooLargeError& e) {
      EXPECT_EQ(e.limit(), kLimit) << path;
    }
  }
  EXPECT_EQ(runReal(sendAndRead(client, get("/whole"))).size(), kLimit);
  // The two refused transfers must have been ended by the client, as the server side only stalls.
  EXPECT_TRUE(engine->waitUntilIdle(std::chrono::seconds(5)));
}

// Stands in for the pause between tries and counts instead of sleeping.
async::Task<void> countWait(int* waits, std::chrono::milliseconds) {
  ++*waits;
  co_return;
}

TEST_F(HttpLoopback, AnOptionLibcurlRefusesFailsTheRequestLoudly) {
  // libcurl refuses a string option longer than 8 MB; unchecked, the transfer would run
  // without it. A read is retried, but not this: it would be refused again.
  HttpClientConfig config;
  config.baseUrl = server.baseUrl();
  int waits = 0;
  // The lambda is no coroutine itself: it passes the counter's address on as a parameter, which
  // countWait keeps in its own frame.
  config.retry = RetryPolicy{.wait = [&waits](std::chrono::milliseconds ms) { return countWait(&waits, ms); }};
  HttpClient client(engine, config);
  try {
    // 9 MiB is 9437184 bytes, above libcurl's bound for a string option.
    runReal(sendAndRead(client, get("/" + std::string(9 * 1024 * 1024, 'a'))));
    ADD_FAILURE() << "sent";
  } catch (const OptionRefusedError& e) {
    EXPECT_NE(std::string(e.what()).find("libcurl refused CURLOPT_URL"), std::string::npos) << e.what();
  }
  // No wait means no second try, and the empty capture list shows that nothing was sent.
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(server.captured().empty());
}

TEST_F(HttpLoopback, ManyRequestsRunAtOnce) {
  // Answers that never come in time: all requests must be out at once for all to arrive.
  server.routes().add("GET", "/held/{n}", [](DevRequest&) {
    DevReply reply = DevReply::json(200, "{}");
    // A minute, against the ten seconds allowed below: a request queued behind another would not
    // arrive in time.
    reply.delayMillis = 60000;
    return reply;
  });
  auto client = makeClient();
  constexpr int kCount = 16;
  boost::asio::io_context io;
  std::vector<async::Job> jobs;
  // Sized up front because each job keeps a reference to its element; growing the vector later
  // would move the strings.
  std::vector<std::string> bodies(kCount);
  for (int i = 0; i < kCount; ++i) {
    jobs.push_back(async::launch(io.get_executor(), fetchInto(client, get("/held/" + std::to_string(i)), bodies[i])));
  }
  std::thread runner([&] { io.run(); });
  // Not a fatal assertion, because returning while the runner thread is joinable would end the
  // process.
  EXPECT_TRUE(server.waitForCaptured(kCount, std::chrono::seconds(10)));
  EXPECT_EQ(engine->activeTransfers(), static_cast<std::size_t>(kCount));
  for (auto& job : jobs) job.cancel();
  runner.join();  // run() ends once every request has ended
  for (auto& job : jobs) EXPECT_TRUE(job.isCancelled());
  EXPECT_TRUE(engine->waitUntilIdle(std::chrono::seconds(5)));
}

TEST_F(HttpLoopback, TransportFailuresHaveTheirOwnTypes) {
  server.routes().add("GET", "/stall", [](DevRequest&) {
    DevReply reply;
    reply.stallBeforeHead = true;
    return reply;
  });
  server.routes().add("GET", "/stall-body", [](DevRequest&) {
    DevReply reply = DevReply::text(200, "text/plain", "");
    reply.chunks = {{0, "first"}};
    reply.ending = DevEnding::Stall;
    return reply;
  });
  server.routes().add("GET", "/cut", [](DevRequest&) {
    DevReply reply = DevReply::text(200, "text/plain", "partial");
    reply.ending = DevEnding::Cut;
    return reply;
  });
  server.routes().add("GET", "/late", [](DevRequest&) {
    DevReply reply = DevReply::json(200, "{}");
    reply.delayMillis = 3000;
    return reply;
  });
  tools::devserver::StalledListener stalled;
  // A port that nobody listens on: taken from a closed server.
  std::uint16_t closedPort;
  {
    DevServer closed;
    closed.start();
    closedPort = closed.port();
  }
  HttpClientConfig noRetry;
  noRetry.baseUrl = server.baseUrl();
  HttpClient client(engine, noRetry);
  // Only transport errors become a name. Any other exception leaves the lambda and fails the test,
  // and "no failure" keeps the comparison readable when nothing was thrown.
  auto failure = [&](std::string url, HttpTimeouts timeouts) -> std::string {
    HttpRequest r = get(std::move(url));
    r.timeouts = timeouts;
    try {
      runReal(sendAndRead(client, r));
    } catch (const TransportError& e) {
      return e.shortName();
    }
    return "no failure";
  };
  // The three values are the limits for connecting, for the whole request and for silence on the
  // socket, in that order. Each timed case sets just one, so the resulting name shows which limit
  // ended it.
  EXPECT_EQ(failure("http://127.0.0.1:" + std::to_string(stalled.port()) + "/x", {250, std::nullopt, std::nullopt}),
            "CONNECT_TIMEOUT");
  EXPECT_EQ(failure("/stall", {std::nullopt, std::nullopt, 250}), "SOCKET_TIMEOUT");
  EXPECT_EQ(failure("/stall-body", {std::nullopt, std::nullopt, 250}), "SOCKET_TIMEOUT");
  // The answer is due after 3000 ms, ten times the limit.
  EXPECT_EQ(failure("/late", {std::nullopt, 300, std::nullopt}), "REQUEST_TIMEOUT");
  EXPECT_EQ(failure("/cut", {}), "BROKEN_TRANSFER");
  // A server that does not speak TLS fails the handshake.
  EXPECT_EQ(failure("https://127.0.0.1:" + std::to_string(server.port()) + "/x", {}), "TLS_FAILURE");
  EXPECT_EQ(failure("http://127.0.0.1:" + std::to_string(closedPort) + "/x", {}), "CONNECT_FAILED");
  EXPECT_EQ(engine->activeTransfers(), 0u);
}

TEST_F(HttpLoopback, CancellingWhileTheBodyIsReadAbortsTheTransfer) {
  server.routes().add("GET", "/trickle", [](DevRequest&) {
    DevReply reply = DevReply::text(200, "text/plain", "");
    reply.chunks = {{0, "first"}, {30000, "never read"}};
    return reply;
  });
  auto client = makeClient();
  boost::asio::io_context io;
  bool gotFirst = false;
  auto reader = [&]() -> async::Task<void> {
    auto response = co_await client.send(get("/trickle"));
    auto first = co_await response.readChunk();
    // Set inside the coroutine and watched by the loop below, which runs one handler at a time and
    // so stops right after the first chunk. The loop also ends when the job does, so a failed
    // request cannot hang it.
    gotFirst = first == std::optional<std::string>("first");
    co_await response.readChunk();
    // Reached only if the read returns; a cancelled read must leave the coroutine before this.
    ADD_FAILURE() << "the second chunk arrived";
  };
  std::exception_ptr failure;
  auto job = async::launch(io.get_executor(), reader(), [&](std::exception_ptr e) { failure = e; });
  while (!gotFirst && !job.isCompleted()) io.run_one();
  ASSERT_TRUE(gotFirst);
  EXPECT_EQ(engine->activeTransfers(), 1u);
  job.cancel();
  while (!job.isCompleted()) io.run_one();
  EXPECT_TRUE(job.isCancelled());
  // Cancelling is not reported to the completion callback as an error.
  EXPECT_FALSE(failure);
  EXPECT_TRUE(engine->waitUntilIdle(std::chrono::seconds(5)));
}

TEST_F(HttpLoopback, ReleasingAStreamedAnswerEarlyFreesTheTransfer) {
  server.routes().add("GET", "/endless", [](DevRequest&) {
    DevReply reply = DevReply::text(200, "text/plain", "");
    reply.chunks = {{0, "head of the body"}};
    reply.ending = DevEnding::Stall;
    return reply;
  });
  server.routes().add("GET", "/after", [](DevRequest&) { return DevReply::json(200, "\"fine\""); });
  auto client = makeClient();
  auto task = [&]() -> async::Task<std::string> {
    {
      auto response = co_await client.send(get("/endless"));
      co_await response.readChunk();
      // The body has not ended and the server stalls, so without the release the transfer would
      // remain on the engine and the idle check below would fail.
      response.release();
    }
    co_return co_await sendAndRead(client, get("/after"));
  };
  EXPECT_EQ(runReal(task()), "\"fine\"");
  EXPECT_TRUE(engine->waitUntilIdle(std::chrono::seconds(5)));
}

TEST_F(HttpLoopback, ClosingAClientLeavesTheEngineToTheOthers) {
  server.routes().add("GET", "/ok", [](DevRequest&) { return DevReply::json(200, "1"); });
  auto first = makeClient();
  auto second = makeClient();
  // Both clients hold the same engine. Closing one must make its own requests fail without
  // stopping the engine under the other.
  first.close();
  EXPECT_THROW(runReal(sendAndRead(first, get("/ok"))), HttpClientClosedError);
  EXPECT_EQ(runReal(sendAndRead(second, get("/ok"))), "1");
}

}  // namespace
}  // namespace talvora::integration
