// Reading a 4 MB streamed turn of delta frames in mixed scripts: a plain memchr split of the
// same bytes into lines as the reference limit, the frame layer over those lines (no JSON)
// and over 16 KB chunks through the line reader, as the stream reader runs it,
// the frame parser with every frame read as a tree, and the whole reader (line reader,
// frame layer, frame rules and delta decoding) over 16 KB chunks.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/network/turn_sse_parser.hpp"
#include "core/network/turn_stream.hpp"
#include "platform/http/body_source.hpp"
#include "platform/http/http_response.hpp"
#include "platform/http/line_reader.hpp"

namespace {

namespace net = talvora::core::network;

constexpr std::size_t kTarget = 4 * 1024 * 1024;

const std::string& stream() {
  static const std::string text = [] {
    std::string out;
    out.reserve(kTarget + 1024);
    const std::string prose[] = {
        "The lamps along the quay went out one by one, and the fog \\\"listened\\\".",
        "Elle murmura : « déjà ? » — puis se tut, près du café fermé.",
        "雨が静かに降り続いていた。誰も口を開かなかった。",
        "He raised the cup 👍🏽 and said nothing.\\nThen the bells.",
    };
    for (int i = 0; out.size() < kTarget - 512; ++i) {
      out += "event: delta\ndata: {\"block_index\":" + std::to_string(i % 18) + ",\"block_id\":\"b" +
             std::to_string(i % 18) + "\",\"type\":\"narration\",\"text\":\"" + prose[i % 4] + " " + std::to_string(i) +
             "\",\"block_complete\":false}\n\n";
    }
    out += "event: scene\ndata: {\"success\":true,\"data\":{\"turn_head\":\"h1\"}}\n\n";
    out += "event: done\ndata: {\"status\":200}\n\n";
    return out;
  }();
  return text;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream().size()));
}

void BM_ReferencePlainLineSplit(benchmark::State& state) {
  const std::string_view text = stream();
  for (auto _ : state) {
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string_view line = text.substr(at, end - at);
      bytes += line.size();
      ++lines;
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(bytes);
  }
  setBytes(state);
}
BENCHMARK(BM_ReferencePlainLineSplit)->Unit(benchmark::kMillisecond);

void BM_TurnSseFrameLayer(benchmark::State& state) {
  const std::string_view text = stream();
  for (auto _ : state) {
    net::TurnSseParser parser;
    std::size_t frames = 0;
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      if (auto frame = parser.acceptLineText(text.substr(at, end - at))) {
        ++frames;
        bytes += frame->data.size();
      }
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
    benchmark::DoNotOptimize(frames);
    benchmark::DoNotOptimize(bytes);
  }
  setBytes(state);
}
BENCHMARK(BM_TurnSseFrameLayer)->Unit(benchmark::kMillisecond);

// The frame layer as the stream reader runs it: the line reader over 16 KB chunks, each
// chunk's lines found, checked and counted in one pass, then the frames.
void BM_TurnSseFrameLayerOverChunks(benchmark::State& state) {
  const std::string_view text = stream();
  for (auto _ : state) {
    talvora::platform::http::LineReader lines;
    net::TurnSseParser parser;
    std::size_t frames = 0;
    std::size_t bytes = 0;
    for (std::size_t at = 0;;) {
      if (auto line = lines.nextLine()) {
        if (auto frame = parser.acceptLineText(*line, lines.lineUtf16Length())) {
          ++frames;
          bytes += frame->data.size();
        }
        continue;
      }
      if (at == text.size()) break;
      // Each chunk a string of its own, as a body gives them.
      parser.keepLines();
      const std::size_t n = std::min<std::size_t>(16 * 1024, text.size() - at);
      lines.push(std::string(text.substr(at, n)));
      at += n;
      if (at == text.size()) lines.finish();
    }
    benchmark::DoNotOptimize(frames);
    benchmark::DoNotOptimize(bytes);
  }
  setBytes(state);
}
BENCHMARK(BM_TurnSseFrameLayerOverChunks)->Unit(benchmark::kMillisecond);

void BM_TurnSseParserOverLines(benchmark::State& state) {
  const std::string_view text = stream();
  for (auto _ : state) {
    net::TurnSseParser parser;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      if (parser.acceptLine(text.substr(at, end - at))) ++frames;
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
    benchmark::DoNotOptimize(frames);
  }
  setBytes(state);
}
BENCHMARK(BM_TurnSseParserOverLines)->Unit(benchmark::kMillisecond);

class Chunks final : public talvora::platform::http::BodySource {
 public:
  explicit Chunks(std::string_view text) : text_(text) {}
  talvora::platform::async::Task<std::optional<std::string>> next() override {
    if (at_ >= text_.size()) co_return std::nullopt;
    const std::size_t n = std::min<std::size_t>(16 * 1024, text_.size() - at_);
    std::string chunk(text_.substr(at_, n));
    at_ += n;
    co_return chunk;
  }
  void release() noexcept override {}

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

void BM_ConsumeTurnEventStream(benchmark::State& state) {
  std::size_t deltas = 0;
  for (auto _ : state) {
    boost::asio::io_context io;
    auto run = [&]() -> talvora::platform::async::Task<void> {
      talvora::platform::http::HttpResponse response(200, {{"Content-Type", "text/event-stream"}},
                                                     std::make_shared<Chunks>(stream()));
      net::TurnDeltaCallback onDelta = [&](const net::TurnStreamDelta&) { ++deltas; };
      auto turn = co_await net::consumeTurnEventStream(response, onDelta, {});
      benchmark::DoNotOptimize(turn);
    };
    boost::asio::co_spawn(io, run(), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
    io.run();
  }
  benchmark::DoNotOptimize(deltas);
  setBytes(state);
}
BENCHMARK(BM_ConsumeTurnEventStream)->Unit(benchmark::kMillisecond);

}  // namespace
