/*
 * Folds the frames of one streamed turn into a single result by way of a small state. The read
 * loop feeds lines to the parser and passes each finished frame to handle, which picks a handler
 * by event name. The scene and error handlers only store a verdict in StreamState; the done
 * handler alone releases it, once the statuses agree. The accepted order is therefore deltas and
 * at most one manifest, then one verdict, then done. The outer coroutine maps what the reading
 * throws onto the failures callers see.
 */
#include "core/network/turn_stream.hpp"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/network/api_envelope.hpp"
#include "core/network/read_envelope_data.hpp"
#include "core/network/stream_terminal.hpp"
#include "core/network/talvora_json.hpp"
#include "platform/async/capture.hpp"
#include "platform/base/failure.hpp"
#include "platform/http/line_reader.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::core::network {

namespace {

using platform::json::JsonElement;
using platform::json::QuotedNumbers;

[[noreturn]] void protocol(std::string message) {
  throw ApiException(std::string(api_error_codes::kStreamInterrupted), std::move(message), 503, true);
}

// An ordinary decoding failure leaves the try block and reaches the call below it, so the caller
// sees a broken stream instead of a JSON error.
ApiEnvelope decodeEnvelope(const JsonElement& element) {
  try {
    return TalvoraJson::decode<ApiEnvelope>(element);
  } catch (const std::exception& e) {
    if (!platform::base::isOrdinaryFailure(e)) throw;
  }
  protocol("Turn stream verdict could not be decoded");
}

// Exactly 64 lower-case hexadecimal digits. Upper case is refused because the hash is later
// compared with the turn's as plain text, where "AB" and "ab" would differ.
bool isPinnableHash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A status given as an integer literal, or a string of one, within 32 bits.
std::optional<std::int32_t> statusOf(const JsonElement& data) {
  const auto status = data.find("status");
  if (!status) return std::nullopt;
  return status->asInt32(QuotedNumbers::Accept);
}

// What must outlive a single frame. Each field is set at most once per stream: the handlers refuse
// a second verdict or manifest before storing it.
struct StreamState {
  std::optional<StreamTerminal> verdict;
  std::optional<std::string> pinnedManifestHash;
};

void handleVisualManifest(StreamState& state, const VisualManifestCallback& onVisualManifest, const JsonElement& data) {
  if (state.verdict) protocol("Turn stream sent visuals after its verdict");
  if (!data.isObject()) protocol("Turn stream visual manifest is malformed");
  const auto hash = data.find("manifest_hash");
  const auto text = hash ? hash->primitiveText() : std::nullopt;
  if (!text || !isPinnableHash(*text)) protocol("Turn stream visual manifest has no pinned hash");
  if (state.pinnedManifestHash) protocol("Turn stream sent more than one visual manifest");
  state.pinnedManifestHash = std::string(*text);
  // The hash is pinned before the callback runs. An ordinary exception from the callback ends the
  // whole stream, as one from the reading does.
  if (onVisualManifest) onVisualManifest(platform::json::JsonObject(data));
}

// A delta outside the scene's blocks or without text is ignored.
void deliverDelta(const TurnDeltaCallback& onDelta, const TurnStreamDelta& delta) {
  if (delta.blockIndex < 0 || delta.blockIndex > 255 || delta.text.empty()) return;
  if (onDelta) onDelta(delta);
}

// The slower path for deltas that readDeltaText declined, such as one with an unlisted key or a
// key written with escapes.
void handleDelta(const StreamState& state, const TurnDeltaCallback& onDelta, const JsonElement& data) {
  if (state.verdict) protocol("Turn stream sent prose after its verdict");
  TurnStreamDelta delta;
  try {
    delta = TalvoraJson::decode<TurnStreamDelta>(data);
  } catch (const std::exception& e) {
    if (!platform::base::isOrdinaryFailure(e)) throw;
    return;  // not a delta: ignored
  }
  deliverDelta(onDelta, delta);
}

void handleScene(StreamState& state, const JsonElement& data) {
  if (state.verdict) protocol("Turn stream sent more than one verdict");
  const ApiEnvelope envelope = decodeEnvelope(data);
  if (!envelope.success) protocol("Turn stream scene carried a failure envelope");
  // An absent data member and an explicit null are both refused, even in an envelope that reports
  // success.
  if (!envelope.data || envelope.data->isNull()) protocol("Turn stream scene has no data");
  std::optional<model::TurnResultDto> turn;
  try {
    turn = TalvoraJson::decode<model::TurnResultDto>(*envelope.data);
  } catch (const std::exception& e) {
    if (!platform::base::isOrdinaryFailure(e)) throw;
  }
  if (!turn) protocol("Turn stream scene could not be decoded");
  // Ties the scene to the visuals already handed out. Without an earlier manifest nothing is
  // pinned and the turn's own hash is not looked at.
  if (state.pinnedManifestHash && model::visualManifestHash(*turn) != state.pinnedManifestHash) {
    protocol("Turn stream visual manifest does not match its verdict");
  }
  // A scene frame's status is fixed at 200, so the done frame has to report 200 as well. The turn
  // waits here and is not returned yet.
  state.verdict = StreamTerminal::Scene{200, std::move(*turn)};
}

void handleError(StreamState& state, const JsonElement& data) {
  if (state.verdict) protocol("Turn stream sent more than one verdict");
  if (!data.isObject()) protocol("Turn stream error is malformed");
  // A missing or unreadable status counts as 500. The done frame must then say 500 too, or the
  // stream fails as mismatched.
  const std::int32_t status = statusOf(data).value_or(500);
  const auto body = data.find("body");
  if (!body) protocol("Turn stream error has no body");
  const ApiErrorBody error = decodeEnvelope(*body).error.value_or(ApiErrorBody{});
  // The backend's failure is stored, not thrown: it reaches the caller only after a done frame
  // confirms its status.
  state.verdict = StreamTerminal::Error{
      status, std::make_shared<const ApiException>(error.code, error.message, status, error.retry)};
}

// Returns the scene's turn or throws the stored error. With a scene held at 200, a done status of
// 200 or "200" yields the turn, while 500 breaks the stream.
std::optional<model::TurnResultDto> handleDone(StreamState& state, const JsonElement& data) {
  if (!state.verdict) protocol("Turn stream ended without a verdict");
  const auto status = data.isObject() ? statusOf(data) : std::nullopt;
  if (!status) protocol("Turn stream done frame is malformed");
  if (*status != state.verdict->status()) protocol("Turn stream status does not match its verdict");
  // Moves the turn out of the state, which is fine because a returned result ends the read loop.
  if (auto* scene = std::get_if<StreamTerminal::Scene>(&*state.verdict)) return std::move(scene->turn);
  throw *std::get<StreamTerminal::Error>(*state.verdict).exception;
}

// Applies one frame; a result means the stream is finished.
std::optional<model::TurnResultDto> handle(StreamState& state, const VisualManifestCallback& onVisualManifest,
                                           const TurnDeltaCallback& onDelta, const TurnSseFrame& frame) {
  if (frame.event == "visual_manifest") {
    handleVisualManifest(state, onVisualManifest, frame.data);
  } else if (frame.event == "delta") {
    handleDelta(state, onDelta, frame.data);
  } else if (frame.event == "scene") {
    handleScene(state, frame.data);
  } else if (frame.event == "error") {
    handleError(state, frame.data);
  } else if (frame.event == "done") {
    return handleDone(state, frame.data);
  }
  return std::nullopt;
}

// The same for a frame as read. Most frames are plain deltas: those are read straight
// from their text into one reused record, and only the rest build a tree.
std::optional<model::TurnResultDto> handle(StreamState& state, const VisualManifestCallback& onVisualManifest,
                                           const TurnDeltaCallback& onDelta, TurnStreamDelta& scratch,
                                           const TurnSseFrameText& text) {
  // A declined read may leave scratch half written. That does no harm: the tree path uses its own
  // record, and the next successful read sets every member again.
  if (text.event == "delta" && readDeltaText(text.data, scratch)) {
    if (state.verdict) protocol("Turn stream sent prose after its verdict");
    deliverDelta(onDelta, scratch);
    return std::nullopt;
  }
  if (text.event != "visual_manifest" && text.event != "delta" && text.event != "scene" && text.event != "error" &&
      text.event != "done") {
    return std::nullopt;  // not ours: its data is not read
  }
  // Data that is not JSON drops the frame silently, whatever its event. A scene lost this way
  // shows up at done, which then finds no verdict.
  if (auto frame = TurnSseParser::parseFrame(text)) return handle(state, onVisualManifest, onDelta, *frame);
  return std::nullopt;
}

// Everything but the stream's own failures, a cancellation and the fatal ones becomes a
// broken stream carrying the failure's message.
[[noreturn]] void rethrowAsStreamFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException&) {
    // Covers protocol failures and the backend's error verdict alike, so neither is wrapped a
    // second time.
    throw;
  } catch (const platform::http::LineTooLongError&) {
    // The reader's byte cap lies above the unit limit, so the line broke that limit too.
    protocol("SSE line exceeds limit");
  } catch (const std::exception& e) {
    if (!platform::base::isOrdinaryFailure(e)) throw;
    const std::string_view message = e.what();
    protocol(message.empty() ? std::string("Turn stream was interrupted") : std::string(message));
  }
}

// The reading itself; consumeTurnEventStream decides what its failures become.
platform::async::Task<model::TurnResultDto> readTurnEventStream(platform::http::HttpResponse& response,
                                                                TurnDeltaCallback onDelta,
                                                                VisualManifestCallback onVisualManifest) {
  // The line's length goes from the reader to the parser as it is, so both must mean the same
  // thing by "not checked".
  static_assert(TurnSseParser::kUnchecked == platform::http::LineReader::kUnchecked);
  TurnSseParser parser;
  StreamState state;
  TurnStreamDelta scratch;
  platform::http::LineReader lines = response.lines(kTurnStreamMaxLineBytes);
  for (;;) {
    const std::optional<std::string_view> line = lines.nextLine();
    if (!line) {
      // Has to come before fill: the parser's views point into the reader's current chunk, and a
      // frame may span several chunks.
      parser.keepLines();  // the frame's lines go with the chunk
      if (co_await lines.fill()) continue;
      break;
    }
    if (auto frame = parser.acceptLineText(*line, lines.lineUtf16Length())) {
      if (auto turn = handle(state, onVisualManifest, onDelta, scratch, *frame)) co_return std::move(*turn);
    }
  }
  // The body may end without the blank line that closes its last frame, so a final done is still
  // honoured here.
  if (auto frame = parser.dispatchText()) {
    if (auto turn = handle(state, onVisualManifest, onDelta, scratch, *frame)) co_return std::move(*turn);
  }
  protocol("Turn stream closed before done");
}

}  // namespace

// The response is held by reference and must outlive the returned task. Capturing the outcome
// first lets every failure, including one thrown by a callback, pass through one mapping.
platform::async::Task<model::TurnResultDto> consumeTurnEventStream(platform::http::HttpResponse& response,
                                                                   TurnDeltaCallback onDelta,
                                                                   VisualManifestCallback onVisualManifest) {
  platform::async::Outcome<model::TurnResultDto> outcome =
      co_await platform::async::capture(readTurnEventStream(response, std::move(onDelta), std::move(onVisualManifest)));
  if (outcome.succeeded()) co_return std::move(outcome).value();
  rethrowAsStreamFailure(outcome.failure());
}

}  // namespace talvora::core::network
