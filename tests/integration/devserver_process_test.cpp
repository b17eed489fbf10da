/*
 * Starts the devserver from its executable and reaches it over HTTP, and checks how the port is
 * read from the line it announces.
 */
#include <gtest/gtest.h>

#include "platform/async/async.hpp"
#include "platform/http/http.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server_process.hpp"

namespace talvora::integration {
namespace {

using namespace platform::http;

TEST(DevServerProcess, StartsOnARandomLoopbackPortAndAnswers) {
  tools::devserver::DevServerProcess process(TALVORA_DEVSERVER_EXECUTABLE);
  ASSERT_NE(process.port(), 0);
  HttpClientConfig config;
  config.baseUrl = process.baseUrl();
  HttpClient client(std::make_shared<CurlEngine>(), config);
  auto task = [&]() -> platform::async::Task<std::int32_t> {
    HttpRequest r;
    r.url = "/api/v1/me/profile";
    auto response = co_await client.send(r);
    co_return response.status();
  };
  // The profile needs a token and none is sent, so a 401 proves that the server answers without
  // any account being set up.
  EXPECT_EQ(runReal(task()), 401);
}

// Zero means that no port was found, both for unrelated text and for a line cut short.
TEST(DevServerProcess, ReadsThePortFromTheListeningLine) {
  EXPECT_EQ(tools::devserver::portOfListeningLine(tools::devserver::listeningLine(43210) + "\n"), 43210);
  EXPECT_EQ(tools::devserver::portOfListeningLine("something else"), 0);
  EXPECT_EQ(tools::devserver::portOfListeningLine(tools::devserver::listeningLine(0).substr(0, 20)), 0);
}

}  // namespace
}  // namespace talvora::integration
