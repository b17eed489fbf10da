#pragma once
// The real client over the scripted engine, for the typed calls: every request is
// captured, and an engine stand-in enforces the request time-out in virtual time.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "core/network/talvora_http_client.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/with_timeout.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/http/transport_errors.hpp"
#include "tests/core/network/fixed_locale.hpp"

namespace talvora::core::network::testing {

// What an engine does with a stalling answer: gives up when the request's limit runs out.
class DeadlineEngine final : public platform::http::HttpEngine {
 public:
  explicit DeadlineEngine(std::shared_ptr<platform::http::HttpEngine> inner) : inner_(std::move(inner)) {}

  platform::async::Task<platform::http::EngineResponse> execute(platform::http::EngineRequest request) override {
    const auto limit = request.timeouts.requestMillis;
    auto answer = inner_->execute(std::move(request));
    if (!limit) co_return co_await std::move(answer);
    try {
      co_return co_await platform::async::withTimeout(std::chrono::milliseconds(*limit), std::move(answer));
    } catch (const platform::async::TimeoutError&) {
      throw platform::http::HttpTimeoutError(platform::http::HttpTimeoutError::Kind::Request,
                                             std::to_string(*limit) + " ms");
    }
  }

 private:
  std::shared_ptr<platform::http::HttpEngine> inner_;
};

inline constexpr const char* kBaseUrl = "https://api.test";

struct ApiHarness {
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<platform::http::testing::FakeHttpEngine> fake =
      std::make_shared<platform::http::testing::FakeHttpEngine>();
  std::shared_ptr<platform::http::HttpClient> client;

  ApiHarness() {
    common::BuildEnvironment env;
    env.apiBaseUrl = kBaseUrl;
    client = talvoraHttpClient(std::make_shared<DeadlineEngine>(fake), env, std::make_shared<FixedLocale>("en"));
  }

  // Every request gets this answer.
  void answer(std::string body, std::int32_t status = 200, std::string contentType = "application/json",
              std::int64_t headDelayMillis = 0) {
    fake->setResponder([=](const platform::http::EngineRequest&) {
      auto a = platform::http::testing::FakeAnswer::withBody(status, contentType, body);
      a.headDelayMillis = headDelayMillis;
      return a;
    });
  }
  void answerData(const std::string& data) { answer(R"({"success":true,"data":)" + data + "}"); }

  platform::http::EngineRequest last() const { return fake->requests().back().request; }
  std::size_t count() const { return fake->requestCount(); }
};

// The failure of a call as (code, status), or ("", 0) when it did not fail so.
template <class T>
std::pair<std::string, std::int32_t> apiFailure(ApiHarness& h, platform::async::Task<T> call) {
  try {
    h.loop.run(std::move(call));
  } catch (const ApiException& e) {
    return {e.code(), e.httpStatus()};
  }
  return {"", 0};
}

}  // namespace talvora::core::network::testing
