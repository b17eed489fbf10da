#pragma once
// A scripted engine for unit tests: answers come from a queue or a responder function,
// heads and chunks arrive after virtual-time delays, and every request is captured with
// the clock's time at which it was sent.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/http_engine.hpp"

namespace talvora::platform::http::testing {

struct FakeAnswer {
  std::int32_t status = 200;
  HttpHeaders headers;
  std::vector<std::string> chunks;  // the body, in the pieces it arrives in
  std::int64_t headDelayMillis = 0;
  std::int64_t chunkDelayMillis = 0;  // before each chunk
  std::exception_ptr failure;         // thrown instead of the head, after headDelayMillis
  std::exception_ptr bodyFailure;     // thrown after the last chunk instead of the end

  static FakeAnswer withBody(std::int32_t status, std::string contentType, std::string body);
  static FakeAnswer json(std::int32_t status, std::string body) {
    return withBody(status, "application/json", std::move(body));
  }
  template <class E>
  static FakeAnswer fail(E error, std::int64_t afterMillis = 0) {
    FakeAnswer a;
    a.failure = std::make_exception_ptr(std::move(error));
    a.headDelayMillis = afterMillis;
    return a;
  }
};

struct CapturedRequest {
  EngineRequest request;
  std::int64_t atMillis = 0;  // monotonic time of the caller's clock when it was sent
};

class FakeHttpEngine final : public HttpEngine {
 public:
  FakeHttpEngine() = default;

  void enqueue(FakeAnswer answer);
  // Answers every request once the queue is empty.
  void setResponder(std::function<FakeAnswer(const EngineRequest&)> responder);

  std::vector<CapturedRequest> requests() const;
  std::size_t requestCount() const;
  // Bodies handed out and neither read to the end nor released.
  std::size_t openBodies() const;

  async::Task<EngineResponse> execute(EngineRequest request) override;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<FakeAnswer> queue;
    std::function<FakeAnswer(const EngineRequest&)> responder;
    std::vector<CapturedRequest> captured;
    std::size_t openBodies = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace talvora::platform::http::testing
