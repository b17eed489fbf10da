/*
 * Answers requests from a script instead of a network and records what was asked. A request is
 * captured with its time, then takes the front queued answer or else asks the responder; with
 * neither it throws std::logic_error. Head delay and failure are played before a body exists,
 * chunk delays and a body failure while it is read. Queue, captures and the count of open bodies
 * sit in one shared state under one mutex, which bodies also own, so they can outlive the engine.
 */
#include "platform/http/testing/fake_http_engine.hpp"

#include <stdexcept>

#include "platform/async/cancellation.hpp"
#include "platform/async/time.hpp"

namespace talvora::platform::http::testing {

FakeAnswer FakeAnswer::withBody(std::int32_t status, std::string contentType, std::string body) {
  FakeAnswer a;
  a.status = status;
  if (!contentType.empty()) a.headers.append("Content-Type", std::move(contentType));
  if (!body.empty()) a.chunks.push_back(std::move(body));
  return a;
}

void FakeHttpEngine::enqueue(FakeAnswer answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.push_back(std::move(answer));
}

void FakeHttpEngine::setResponder(std::function<FakeAnswer(const EngineRequest&)> responder) {
  std::lock_guard lock(shared_->mutex);
  shared_->responder = std::move(responder);
}

std::vector<CapturedRequest> FakeHttpEngine::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->captured;
}

std::size_t FakeHttpEngine::requestCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->captured.size();
}

std::size_t FakeHttpEngine::openBodies() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->openBodies;
}

namespace {

// Plays an answer's chunks and closes at the end, on failure, on release or on destruction,
// whichever comes first.
class FakeBody final : public BodySource {
 public:
  FakeBody(std::shared_ptr<void> shared, std::function<void()> onClose, FakeAnswer answer)
      : keep_(std::move(shared)), onClose_(std::move(onClose)), answer_(std::move(answer)) {}
  ~FakeBody() override { release(); }

  async::Task<std::optional<std::string>> next() override {
    co_await async::ensureActive();
    while (!released_ && index_ < answer_.chunks.size()) {
      if (answer_.chunkDelayMillis > 0) co_await async::delayMillis(answer_.chunkDelayMillis);
      // release() may have come during the delay; the chunk is then dropped.
      if (released_) break;
      std::string chunk = answer_.chunks[index_++];
      // Empty chunks are passed over, so a reader is not handed one.
      if (!chunk.empty()) co_return chunk;
    }
    if (!released_ && answer_.bodyFailure) {
      auto failure = answer_.bodyFailure;
      close();
      std::rethrow_exception(failure);
    }
    close();
    co_return std::nullopt;
  }

  void release() noexcept override {
    released_ = true;
    close();
  }

 private:
  void close() noexcept {
    // The callback is cleared as it is taken, so a body read to its end and then destroyed lowers
    // the count by one, not two.
    if (onClose_) std::exchange(onClose_, nullptr)();
  }

  std::shared_ptr<void> keep_;
  std::function<void()> onClose_;
  FakeAnswer answer_;
  std::size_t index_ = 0;
  bool released_ = false;
};

}  // namespace

async::Task<EngineResponse> FakeHttpEngine::execute(EngineRequest request) {
  co_await async::ensureActive();
  const std::int64_t now = co_await async::monotonicMillis();
  FakeAnswer answer;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->captured.push_back({request, now});
    if (!shared_->queue.empty()) {
      answer = std::move(shared_->queue.front());
      shared_->queue.erase(shared_->queue.begin());
    } else if (shared_->responder) {
      // Copied, then called without the lock, so a responder may itself use enqueue() or
      // requests(), which take the same mutex.
      auto responder = shared_->responder;
      lock.unlock();
      answer = responder(request);
    } else {
      throw std::logic_error("FakeHttpEngine: no answer scripted for " + request.url);
    }
  }
  if (answer.headDelayMillis > 0) co_await async::delayMillis(answer.headDelayMillis);
  // A failed exchange throws before the count goes up, so it leaves no open body behind.
  if (answer.failure) std::rethrow_exception(answer.failure);
  EngineResponse out;
  out.status = answer.status;
  out.headers = answer.headers;
  auto shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    ++shared->openBodies;
  }
  auto onClose = [shared] {
    std::lock_guard lock(shared->mutex);
    --shared->openBodies;
  };
  out.body = std::make_shared<FakeBody>(shared, onClose, std::move(answer));
  co_return out;
}

}  // namespace talvora::platform::http::testing
