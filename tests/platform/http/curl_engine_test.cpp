// The engine loads libcurl on its own thread when the first transfer comes. Each test runs
// in a process of its own, so what one loads the next does not see.
#include "platform/http/curl_engine.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/base/shared_library.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {
namespace {

bool curlLoaded() { return base::SharedLibrary::isLoaded("libcurl.so.4"); }

async::Task<std::int32_t> statusOf(HttpEngine& engine, std::string url) {
  EngineRequest request;
  request.url = std::move(url);
  const EngineResponse response = co_await engine.execute(std::move(request));
  co_return response.status;
}

TEST(CurlEngine, AnEngineThatSendsNothingNeverLoadsLibcurl) {
  { CurlEngine engine; }
  EXPECT_FALSE(curlLoaded());
}

TEST(CurlEngine, WithoutTheLibraryEveryTransferFailsAndSaysWhy) {
  async::testing::VirtualTimeLoop loop;
  CurlEngine engine(CurlEngine::Options{.library = "libtalvora-missing-curl.so.4"});
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      loop.run(statusOf(engine, "http://127.0.0.1:9/"));
      FAIL() << "a transfer ran without libcurl";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.shortName(), "TRANSPORT");
      EXPECT_NE(std::string(e.what()).find("cannot load libtalvora-missing-curl.so.4"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(curlLoaded());
}

TEST(CurlEngine, TheFirstTransferLoadsTheLibrary) {
  async::testing::VirtualTimeLoop loop;
  CurlEngine engine;
  // Nothing listens on the discard port of loopback: the connection is refused.
  EXPECT_THROW(loop.run(statusOf(engine, "http://127.0.0.1:9/")), ConnectFailedError);
  EXPECT_TRUE(curlLoaded());
}

}  // namespace
}  // namespace talvora::platform::http
