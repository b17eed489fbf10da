// Outside input through the reader of the streamed turn answer: any body must end in a
// turn result or an ApiException, and cutting the body into other chunks (CR LF split
// included) must change nothing of what the callbacks saw or how the stream ended.
// The first byte chooses the chunk sizes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/api_exception.hpp"
#include "core/network/turn_stream.hpp"
#include "platform/http/body_source.hpp"
#include "platform/http/http_response.hpp"
#include "platform/json/json_writer.hpp"

namespace {

namespace net = talvora::core::network;
namespace http = talvora::platform::http;

class ChunkedBody final : public http::BodySource {
 public:
  explicit ChunkedBody(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  talvora::platform::async::Task<std::optional<std::string>> next() override {
    if (released_ || index_ >= chunks_.size()) co_return std::nullopt;
    co_return chunks_[index_++];
  }
  void release() noexcept override { released_ = true; }

 private:
  std::vector<std::string> chunks_;
  std::size_t index_ = 0;
  bool released_ = false;
};

struct Outcome {
  std::vector<net::TurnStreamDelta> deltas;
  std::vector<std::string> manifests;
  std::optional<talvora::core::model::TurnResultDto> turn;
  std::string failure;  // code, message, status and retry of the ApiException
  bool operator==(const Outcome&) const = default;
};

Outcome consume(std::vector<std::string> chunks) {
  Outcome out;
  boost::asio::io_context io;
  auto body = std::make_shared<ChunkedBody>(std::move(chunks));
  auto run = [&]() -> talvora::platform::async::Task<void> {
    http::HttpResponse response(200, {{"Content-Type", "text/event-stream"}}, body);
    net::TurnDeltaCallback onDelta = [&](const net::TurnStreamDelta& d) { out.deltas.push_back(d); };
    net::VisualManifestCallback onManifest = [&](const talvora::platform::json::JsonObject& m) {
      out.manifests.push_back(talvora::platform::json::writeJson(m));
    };
    try {
      out.turn = co_await net::consumeTurnEventStream(response, onDelta, onManifest);
    } catch (const net::ApiException& e) {
      out.failure = e.code() + "|" + e.message() + "|" + std::to_string(e.httpStatus()) + "|" +
                    (e.retry() ? (*e.retry() ? "true" : "false") : "none");
    }
  };
  bool finished = false;
  boost::asio::co_spawn(io, run(), [&](std::exception_ptr e) {
    if (e) std::abort();  // nothing but ApiException may leave the reader here
    finished = true;
  });
  io.run();
  if (!finished) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pattern = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> pieces;
  std::size_t at = 0;
  unsigned step = 0;
  while (at < body.size()) {
    // Sizes 1..8 in a pattern the first byte picks; 0 keeps the rest whole.
    const std::size_t n = pattern == 0 ? body.size() : 1 + ((pattern >> (step++ % 6)) & 7);
    pieces.push_back(body.substr(at, n));
    at += n;
  }
  const Outcome whole = consume({body});
  const Outcome split = consume(std::move(pieces));
  if (!(whole == split)) std::abort();
  return 0;
}
