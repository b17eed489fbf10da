// Outside input through the reader of the streamed turn answer, judged three ways: the
// body read whole, the body cut into other chunks (CR LF split included), and a plain
// model of the frame rules below must agree on every delta and manifest handed out and
// on how the stream ended (turn result, or the exception's code, message, status, retry).
//
// Input: the first byte chooses the chunk sizes; the rest is the body. In the body, the
// byte 0xFE (never part of UTF-8) followed by four bytes [unit, n2, n1, n0] expands to
// n = n2<<16 | n1<<8 | n0 (at most 2^21) copies of one of "x", "é", "€", "😀", so small
// inputs reach the line, frame and whole-stream limits. Bodies that long are slow, so
// they have a target of their own (TALVORA_FUZZ_LONG_BODIES, seeds in long_seeds/); the
// plain target keeps its bodies short and fast.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/model/turn_result.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/turn_stream.hpp"
#include "fuzz/common/expand_runs.hpp"
#include "fuzz/common/text_model.hpp"
#include "platform/http/body_source.hpp"
#include "platform/http/http_response.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"

namespace {

namespace net = talvora::core::network;
namespace http = talvora::platform::http;
namespace pj = talvora::platform::json;
using talvora::core::model::TurnResultDto;
using talvora::fuzz::utf16Units;

// Serves a fixed list of chunks as a response body, one for each call of next(). It has nothing to
// wait for, so the same input gives the same run each time and the event loop in consume can run
// dry.
class ChunkedBody final : public http::BodySource {
 public:
  explicit ChunkedBody(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  talvora::platform::async::Task<std::optional<std::string>> next() override {
    // Both the end of the list and a release read as the end of the body, so a chunk left over
    // after release() is not handed out.
    if (released_ || index_ >= chunks_.size()) co_return std::nullopt;
    // The chunk is moved out and the index stepped past it, so each chunk is served once and a
    // ChunkedBody cannot be replayed; consume builds a new one for each run.
    co_return std::move(chunks_[index_++]);
  }
  void release() noexcept override { released_ = true; }

 private:
  std::vector<std::string> chunks_;
  std::size_t index_ = 0;
  bool released_ = false;
};

// All that a caller can observe of one stream. The defaulted comparison covers every field, so two
// runs agree only when the order and content of what was handed out agree as well as the ending.
struct Outcome {
  std::vector<net::TurnStreamDelta> deltas;
  // Kept as text from writeJson. The model writes its manifests with the same function, so the two
  // lists compare as plain strings.
  std::vector<std::string> manifests;
  std::optional<TurnResultDto> turn;
  // Stays empty when the stream ends with a turn.
  std::string failure;  // code|message|status|retry of the exception that ended the stream
  bool operator==(const Outcome&) const = default;
};

// Flattens an exception into one comparable string. An absent retry is written as "none" and so
// stays distinct from false: a 503 that may be retried ends in "|503|true".
std::string describe(const std::string& code, const std::string& message, std::int32_t status,
                     std::optional<bool> retry) {
  return code + "|" + message + "|" + std::to_string(status) + "|" + (retry ? (*retry ? "true" : "false") : "none");
}

// Drives the reader to its end on an event loop of its own. Deltas and manifests handed out before
// a failure stay in the outcome, so they are compared too.
Outcome consume(std::vector<std::string> chunks) {
  Outcome out;
  boost::asio::io_context io;
  auto body = std::make_shared<ChunkedBody>(std::move(chunks));
  // The coroutine reaches its captures through this lambda object, so the lambda must outlive it.
  // It does: run is a local, and io.run() below returns before consume does.
  auto run = [&]() -> talvora::platform::async::Task<void> {
    http::HttpResponse response(200, {{"Content-Type", "text/event-stream"}}, body);
    net::TurnDeltaCallback onDelta = [&](const net::TurnStreamDelta& d) { out.deltas.push_back(d); };
    net::VisualManifestCallback onManifest = [&](const pj::JsonObject& m) {
      out.manifests.push_back(pj::writeJson(m));
    };
    try {
      out.turn = co_await net::consumeTurnEventStream(response, onDelta, onManifest);
    } catch (const net::ApiException& e) {
      out.failure = describe(e.code(), e.message(), e.httpStatus(), e.retry());
    }
  };
  // run() on the loop also returns when a coroutine is suspended with nothing left to wake it. The
  // flag tells that stall from a real end, and a stall aborts.
  bool finished = false;
  boost::asio::co_spawn(io, run(), [&](std::exception_ptr e) {
    if (e) std::abort();  // nothing but ApiException may leave the reader here
    finished = true;
  });
  io.run();
  if (!finished) std::abort();
  return out;
}

// ---- The model: the frame rules, read from the protocol's description. ----

constexpr std::size_t kLineLimit = 524288;
// Counts the whole text of each line that is not a comment, field name included and line ending
// left out, and starts again at each blank line.
constexpr std::size_t kFrameLimit = 1048576;
// Counts data values over the whole body, plus one for each newline that joins two of them.
// endFrame does not reset this count, so many small frames can reach it together.
constexpr std::size_t kStreamDataLimit = 4194304;

// Unwinds the model from any depth to Model::run, with the failure already in the form describe
// gives.
struct Stop {
  std::string failure;
};

// Every broken frame rule ends with this same code, status and retry, so only the message tells
// them apart. A failure sent in an error frame brings its own values and does not pass through
// here.
[[noreturn]] void fail(const std::string& message) { throw Stop{describe("STREAM_INTERRUPTED", message, 503, true)}; }

// The literal text of a primitive; JSON null reads as "null".
std::optional<std::string> primitiveText(const pj::JsonElement& e) {
  if (e.isNull()) return std::string("null");
  if (auto t = e.primitiveText()) return std::string(*t);
  return std::nullopt;
}

// An integer within 32 bits, written as a number or as a string holding one.
std::optional<std::int32_t> statusOf(const pj::JsonElement& object) {
  // Absence and a wrong kind both give nothing, and the caller decides what that means: an error
  // frame falls back to 500, a done frame is malformed.
  const auto status = object.find("status");
  if (!status || !status->isPrimitive()) return std::nullopt;
  const std::string_view text = *status->primitiveText();
  if (!status->isString() && (text == "true" || text == "false")) return std::nullopt;
  std::int64_t v = 0;
  if (!talvora::fuzz::integerInRange(text, INT32_MIN, INT32_MAX, v)) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// A delta under the record rules: unknown keys skipped, null gives the default, kinds
// strict (texts from strings, the index from an integer literal, the flag from a boolean).
std::optional<net::TurnStreamDelta> readDelta(const pj::JsonElement& data) {
  if (!data.isObject()) return std::nullopt;
  net::TurnStreamDelta d;
  for (const auto& [key, value] : data.members()) {
    // At most one of these two pointers is set, so the branches below check a value's kind once
    // for each group of keys. With neither set, the key is block_index, block_complete or one to
    // skip.
    std::string* text = key == "block_id" ? &d.blockId : key == "type" ? &d.type : key == "text" ? &d.text : nullptr;
    std::optional<std::string>* optional = key == "speaker"      ? &d.speaker
                                           : key == "speaker_id" ? &d.speakerId
                                           : key == "emotion"    ? &d.emotion
                                                                 : nullptr;
    if (key == "block_index") {
      if (value.isNull()) {
        d.blockIndex = 0;
      } else {
        std::int64_t v = 0;
        // Stricter than statusOf: a quoted "3" refuses the whole delta. A negative or large index
        // within 32 bits is still accepted here, and apply drops it afterwards.
        if (value.isString() || !value.isPrimitive() ||
            !talvora::fuzz::integerInRange(*value.primitiveText(), INT32_MIN, INT32_MAX, v)) {
          return std::nullopt;
        }
        d.blockIndex = static_cast<std::int32_t>(v);
      }
    } else if (text) {
      // An explicit null gives "narration" for the type and an empty string for the other two; a
      // null text therefore makes apply drop the delta.
      if (value.isNull()) {
        *text = key == "type" ? "narration" : "";
      } else if (value.isString()) {
        *text = std::string(*value.stringContent());
      } else {
        return std::nullopt;
      }
    } else if (optional) {
      if (value.isNull()) {
        optional->reset();
      } else if (value.isString()) {
        *optional = std::string(*value.stringContent());
      } else {
        return std::nullopt;
      }
    } else if (key == "block_complete") {
      // A quoted "true" leaves t empty, and an empty optional equals neither literal, so it ends
      // in the refusal below.
      const auto t = value.isPrimitive() && !value.isString() ? value.primitiveText() : std::nullopt;
      if (value.isNull()) {
        d.blockComplete = false;
      } else if (t == "true" || t == "false") {
        d.blockComplete = *t == "true";
      } else {
        return std::nullopt;
      }
    }
  }
  return d;
}

// The defaults matter: an error that is absent, null or without a code still reports "UNKNOWN"
// with an empty message.
struct Envelope {
  bool success = false;
  std::optional<pj::JsonElement> data;
  std::string code = "UNKNOWN";
  std::string message;
  std::optional<bool> retry;
};

// Gives nothing when the shape is wrong, and apply turns that into a failed stream. success must
// be present as a bare boolean; data and error may be absent or null.
std::optional<Envelope> readEnvelope(const pj::JsonElement& e) {
  if (!e.isObject()) return std::nullopt;
  Envelope env;
  const auto success = e.find("success");
  if (!success || success->isString() || !success->isPrimitive()) return std::nullopt;
  if (success->primitiveText() != "true" && success->primitiveText() != "false") return std::nullopt;
  env.success = success->primitiveText() == "true";
  if (auto data = e.find("data"); data && !data->isNull()) env.data = *data;
  if (auto error = e.find("error"); error && !error->isNull()) {
    if (!error->isObject()) return std::nullopt;
    // Pairs each key with the field it fills, so both follow one rule: null or absence keeps the
    // default, any other kind but a string refuses the envelope. {"code":null,"message":"x"} gives
    // "UNKNOWN" and "x".
    for (auto [key, text] : {std::pair{"code", &env.code}, std::pair{"message", &env.message}}) {
      const auto v = error->find(key);
      if (!v || v->isNull()) continue;
      if (!v->isString()) return std::nullopt;
      *text = std::string(*v->stringContent());
    }
    if (auto retry = error->find("retry"); retry && !retry->isNull()) {
      // A quoted flag becomes an empty optional and is refused by the next line, which also makes
      // the dereference after it valid.
      const auto t = retry->isString() ? std::nullopt : retry->primitiveText();
      if (t != "true" && t != "false") return std::nullopt;
      env.retry = *t == "true";
    }
  }
  return env;
}

// run cuts the body into lines, line gathers them into a frame, endFrame parses the frame and
// apply judges it against what came before. The state is not reset between bodies, so each body
// needs a new Model.
class Model {
 public:
  Outcome run(std::string_view body) {
    try {
      std::size_t at = 0;
      while (at < body.size()) {
        std::size_t end = at;
        while (end < body.size() && body[end] != '\n' && body[end] != '\r') ++end;
        std::size_t next = end;
        // CR LF is one line ending, while a lone CR or LF is one each. In "a\r\nb" the line ends
        // at 1 and the next starts at 3; taking CR and LF apart would add a blank line and close
        // the frame early.
        if (next < body.size())
          next += (body[next] == '\r' && next + 1 < body.size() && body[next + 1] == '\n') ? 2 : 1;
        line(body.substr(at, end - at));
        at = next;
        // A turn is set by a done frame, and the stream is over at that point: what follows is not
        // read and cannot break a limit.
        if (out_.turn) return out_;
      }
      // The end of the body closes a frame that no blank line closed, so a done frame at the very
      // end still counts. With no data gathered this call does nothing.
      endFrame();
      if (!out_.turn) fail("Turn stream closed before done");
    } catch (const Stop& stop) {
      out_.turn.reset();
      // Deltas and manifests gathered before the stop are kept, as consume keeps what the reader
      // handed out before it threw.
      out_.failure = stop.failure;
    }
    return out_;
  }

 private:
  void line(std::string_view raw) {
    // ASCII lines (most of them, and the long ones) skip the decoding.
    const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The limits are in UTF-16 units, not bytes: "😀" is four bytes but two units. For ASCII the
    // two counts are equal, so the size will do.
    std::size_t units = raw.size();
    std::string text;
    if (ascii) {
      text = raw;
    } else {
      const std::vector<char32_t> cps = talvora::fuzz::decodeUtf8(raw);
      units = utf16Units(cps);
      text = talvora::fuzz::encodeUtf8(cps);
    }
    // Checked before the comment test, so an overlong comment line fails too. A line of exactly
    // 524288 units passes.
    if (units > kLineLimit) fail("SSE line exceeds limit");
    if (text.empty()) return endFrame();
    // Comments leave before the frame count, so any number of them can sit inside a frame.
    if (text[0] == ':') return;
    frameLength_ += units;
    if (frameLength_ > kFrameLimit) fail("SSE frame exceeds limit");
    const std::size_t colon = text.find(':');
    // A line without a colon is all name with an empty value, since substr then takes the whole
    // line.
    const std::string name = text.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
    // Only one space is dropped: "data:  x" keeps the second.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (name == "event") {
      // Cut to 64 units: no longer name can match a protocol event.
      event_ = utf16Units(value) > 64 ? std::string("\x01long") : value;
    } else if (name == "data") {
      // In an ASCII line every byte is one unit.
      streamData_ += (ascii ? value.size() : utf16Units(value)) + (data_.empty() ? 0 : 1);
      if (streamData_ > kStreamDataLimit) fail("SSE stream exceeds data limit");
      // The newline goes in only once there is some data, so an empty first data line leaves no
      // trace: "data:" followed by "data: x" gives "x".
      if (!data_.empty()) data_ += '\n';
      data_ += value;
    }
  }

  // Takes the frame and clears the state before judging it, because the returns and throws below
  // would otherwise leave old data in the next frame. The moved-from strings have no defined
  // content, so both are set again.
  void endFrame() {
    std::string event = std::move(event_);
    std::string data = std::move(data_);
    event_ = "message";
    data_.clear();
    frameLength_ = 0;
    // A frame that holds nothing but an event name is dropped, and its name does not carry over to
    // the next frame.
    if (data.empty()) return;
    pj::JsonElement tree;
    try {
      tree = pj::parseJson(data);
    } catch (const pj::JsonError&) {
      return;  // not JSON: dropped
    }
    if (talvora::fuzz::isBlank(event)) event = "message";
    apply(event, tree);
  }

  // The order of a stream is at most one manifest and any deltas, then one verdict (scene or
  // error), then done. Other event names fall through without effect, though their data has
  // already counted towards the limits.
  void apply(const std::string& event, const pj::JsonElement& data) {
    if (event == "visual_manifest") {
      if (verdict_) fail("Turn stream sent visuals after its verdict");
      if (!data.isObject()) fail("Turn stream visual manifest is malformed");
      const auto hash = data.find("manifest_hash");
      const auto text = hash ? primitiveText(*hash) : std::nullopt;
      if (!text || !talvora::fuzz::isLowerHexOfLength(*text, 64))
        fail("Turn stream visual manifest has no pinned hash");
      // The order of these checks chooses the message: a second manifest with a bad hash is
      // reported for its hash, not for being the second.
      if (pinned_) fail("Turn stream sent more than one visual manifest");
      pinned_ = *text;
      out_.manifests.push_back(pj::writeJson(data));
    } else if (event == "delta") {
      // Comes before decoding, so after a verdict even a delta that would have been dropped ends
      // the stream.
      if (verdict_) fail("Turn stream sent prose after its verdict");
      const auto delta = readDelta(data);
      // A bad delta is skipped and the stream goes on, whereas a bad manifest or verdict stops it.
      // Indexes 0 to 255 pass.
      if (!delta || delta->blockIndex < 0 || delta->blockIndex > 255 || delta->text.empty()) return;
      out_.deltas.push_back(*delta);
    } else if (event == "scene") {
      if (verdict_) fail("Turn stream sent more than one verdict");
      const auto env = readEnvelope(data);
      if (!env) fail("Turn stream verdict could not be decoded");
      if (!env->success) fail("Turn stream scene carried a failure envelope");
      if (!env->data) fail("Turn stream scene has no data");
      std::optional<TurnResultDto> turn;
      try {
        // Whatever standard exception the decoder throws leaves turn empty, which becomes the
        // single failure below.
        turn = pj::decodeJson<TurnResultDto>(*env->data);
      } catch (const std::exception&) {}
      if (!turn) fail("Turn stream scene could not be decoded");
      // Applies only when a manifest came first. A verdict without a hash then gives an empty
      // optional, which differs from the pinned one and fails.
      if (pinned_ && verdictHash(*env->data) != pinned_) fail("Turn stream visual manifest does not match its verdict");
      // A scene carries no status of its own, so 200 is recorded and the done frame must say 200.
      verdict_ = Verdict{200, std::move(turn), {}};
    } else if (event == "error") {
      if (verdict_) fail("Turn stream sent more than one verdict");
      if (!data.isObject()) fail("Turn stream error is malformed");
      const std::int32_t status = statusOf(data).value_or(500);
      const auto body = data.find("body");
      if (!body) fail("Turn stream error has no body");
      const auto env = readEnvelope(*body);
      if (!env) fail("Turn stream verdict could not be decoded");
      // The failure is held back, not thrown: if the body ends before done, the stream fails as
      // closed early. The envelope's success flag plays no part here.
      verdict_ = Verdict{status, std::nullopt, describe(env->code, env->message, status, env->retry)};
    } else if (event == "done") {
      if (!verdict_) fail("Turn stream ended without a verdict");
      const auto status = data.isObject() ? statusOf(data) : std::nullopt;
      if (!status) fail("Turn stream done frame is malformed");
      // An error frame with status 429 followed by done with "429" matches, as both go through
      // statusOf; done with 200 does not.
      if (*status != verdict_->status) fail("Turn stream status does not match its verdict");
      if (!verdict_->turn) throw Stop{verdict_->failure};
      out_.turn = std::move(verdict_->turn);
    }
  }

  // response → cinematic → visual → procedural_manifest → manifest_hash, objects all the way.
  static std::optional<std::string> verdictHash(const pj::JsonElement& turn) {
    std::optional<pj::JsonElement> at = turn;
    for (const char* key : {"response", "cinematic", "visual", "procedural_manifest"}) {
      if (!at->isObject()) return std::nullopt;
      at = at->find(key);
      if (!at) return std::nullopt;
    }
    if (!at->isObject()) return std::nullopt;
    const auto hash = at->find("manifest_hash");
    // A null hash reads as "null", which cannot equal a pinned hash of 64 hex digits.
    return hash ? primitiveText(*hash) : std::nullopt;
  }

  // Holds one of the two endings, and the done frame picks by whether turn is set.
  struct Verdict {
    std::int32_t status;
    std::optional<TurnResultDto> turn;  // a scene verdict
    std::string failure;                // an error verdict
  };

  Outcome out_;
  std::string event_ = "message";
  std::string data_;
  std::size_t frameLength_ = 0;
  std::size_t streamData_ = 0;
  std::optional<Verdict> verdict_;
  std::optional<std::string> pinned_;
};

// For the printed report only. Texts are cut short, so two outcomes that differ may still print
// alike; the comparison itself uses the full values.
std::string summary(const Outcome& o) {
  std::string s = std::to_string(o.deltas.size()) + " deltas [";
  for (const auto& d : o.deltas) s += std::to_string(d.blockIndex) + ":" + d.text.substr(0, 16) + " ";
  s += "], " + std::to_string(o.manifests.size()) + " manifests, ";
  s += o.turn ? "turn " + pj::encodeJson(*o.turn).substr(0, 200) : "failure " + o.failure;
  return s;
}

// In a long body, the count bytes 08 00 01 give 524289 copies of "x", one unit over the line
// limit, from five bytes of input.
std::string expand(std::string_view in) {
  static constexpr std::string_view kUnits[] = {"x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
#if TALVORA_FUZZ_LONG_BODIES
  // 12 MiB leaves room to go past kStreamDataLimit, which 4 MiB of ASCII data reaches.
  constexpr std::size_t kMaxBody = std::size_t{12} << 20;
#else
  // 64 KiB stays below kLineLimit even in pure ASCII, so no length limit is met in this build.
  constexpr std::size_t kMaxBody = std::size_t{64} << 10;
#endif
  return talvora::fuzz::expandRuns(in, kUnits, 3, std::size_t{1} << 21, kMaxBody);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pattern = data[0];
  const std::string body = expand(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  // Sizes 1..8 in a pattern the first byte picks (times 4096 for long bodies); 0 keeps
  // the rest whole.
  const std::size_t scale = body.size() > (1 << 16) ? 4096 : 1;
  std::vector<std::string> pieces;
  std::size_t at = 0;
  unsigned step = 0;
  while (at < body.size()) {
    // Each step reads three bits of the pattern, one bit further along, and starts over after six.
    // 0x2B gives sizes 4, 6, 3, 6, 3, 2 and then 4 again. The added 1 keeps every step above zero,
    // so the loop ends.
    const std::size_t n = pattern == 0 ? body.size() : scale * (1 + ((pattern >> (step++ % 6)) & 7));
    pieces.push_back(body.substr(at, n));
    at += n;
  }
  // An empty body gives one empty chunk here and no chunks in the split run; both must end the
  // same way.
  const Outcome whole = consume({body});
  const Outcome split = consume(std::move(pieces));
  // Comes before the model, so that a difference reported further down is about the frame rules
  // and not about where the chunks were cut.
  if (!(whole == split)) std::abort();
  const Outcome model = Model().run(body);
  if (!(model == whole)) {
    std::fprintf(stderr, "model and reader differ:\n  model:  %s\n  reader: %s\n", summary(model).c_str(),
                 summary(whole).c_str());
    std::abort();
  }
  return 0;
}
