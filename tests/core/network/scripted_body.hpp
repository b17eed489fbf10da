/*
 * Lets a test decide where a streamed body is cut and when each piece arrives. cutBody turns a
 * text into chunks, ScriptedBody hands them out one per call of next(), and streamedResponse wraps
 * the body as an event stream. The body is shared, so a test that keeps its pointer can still ask
 * what was delivered or released.
 */
#pragma once
// A response body that arrives in the pieces a test chooses, optionally after virtual-time
// pauses, and can break off with a failure.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/async/time.hpp"
#include "platform/http/body_source.hpp"
#include "platform/http/http_response.hpp"

namespace talvora::core::network::testing {

struct BodyChunk {
  std::string bytes;
  std::int64_t delayMillis = 0;  // before this chunk
};

class ScriptedBody final : public platform::http::BodySource {
 public:
  explicit ScriptedBody(std::vector<BodyChunk> chunks, std::exception_ptr failure = nullptr)
      : chunks_(std::move(chunks)), failure_(std::move(failure)) {}

  // An empty chunk costs its delay but is not handed out; the loop goes on to the next. The index
  // moves before the pause, so delivered() already counts a chunk still being waited for.
  platform::async::Task<std::optional<std::string>> next() override {
    while (!released_ && index_ < chunks_.size()) {
      const BodyChunk& chunk = chunks_[index_++];
      if (chunk.delayMillis > 0) co_await platform::async::delayMillis(chunk.delayMillis);
      if (!chunk.bytes.empty()) co_return chunk.bytes;
    }
    // The failure comes after the last chunk and only once; a further call reports the end. After
    // release() it is not thrown.
    if (!released_ && failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    co_return std::nullopt;
  }
  void release() noexcept override { released_ = true; }

  // Chunks handed out so far.
  std::size_t delivered() const { return index_; }
  bool released() const { return released_; }

 private:
  std::vector<BodyChunk> chunks_;
  std::exception_ptr failure_;
  std::size_t index_ = 0;
  bool released_ = false;
};

// Ways of cutting a body into chunks.
enum class Cut { Whole, SingleBytes, SmallRandom, LargeRandom, AtEachCarriageReturn };

// The same seed gives the same cuts again, so a failing random case can be repeated.
inline std::vector<BodyChunk> cutBody(std::string_view body, Cut cut, std::uint32_t seed = 1) {
  std::vector<BodyChunk> out;
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t n = body.size() - at;
    switch (cut) {
      case Cut::Whole: break;
      case Cut::SingleBytes: n = 1; break;
      case Cut::SmallRandom: n = std::uniform_int_distribution<std::size_t>(1, 17)(random); break;
      case Cut::LargeRandom: n = std::uniform_int_distribution<std::size_t>(1, 70000)(random); break;
      case Cut::AtEachCarriageReturn: {
        const std::size_t cr = body.find('\r', at);
        // Cuts just after the carriage return, which splits a CRLF pair: "a\r\nb" becomes "a\r"
        // and "\nb".
        n = cr == std::string_view::npos ? n : cr + 1 - at;
        break;
      }
    }
    n = std::min(n, body.size() - at);
    out.push_back({std::string(body.substr(at, n))});
    at += n;
  }
  return out;
}

inline platform::http::HttpResponse streamedResponse(std::shared_ptr<ScriptedBody> body, std::int32_t status = 200) {
  return platform::http::HttpResponse(status, {{"Content-Type", "text/event-stream"}}, std::move(body));
}

}  // namespace talvora::core::network::testing
