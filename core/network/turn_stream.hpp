#pragma once
// The reader of a streamed turn answer: follows the server-sent events of one turn frame
// by frame, hands prose and the scene's visual manifest to the caller as they arrive, and
// ends with the verdict. Every fault of the stream is one ApiException
// ("STREAM_INTERRUPTED", 503, retry true); an "error" verdict carries the backend's own.

#include <cstddef>
#include <functional>

#include "core/model/turn_result.hpp"
#include "core/network/turn_sse_parser.hpp"
#include "core/network/turn_stream_delta.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_response.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

using TurnDeltaCallback = std::function<void(const TurnStreamDelta&)>;
using VisualManifestCallback = std::function<void(const platform::json::JsonObject&)>;

// Lines are read in bytes: three bytes per code unit lets every line of the stream's
// limit through whole, and the parser counts the units itself.
inline constexpr std::size_t kTurnStreamMaxLineBytes = 3 * static_cast<std::size_t>(TurnSseParser::kMaxLineLength);

// Reads the open response's body to its "done" frame and returns the verdict's turn
// result. The callbacks run on the calling task, in frame order, before the next line is
// read; an empty callback does nothing. The rest of the body after "done" is not read.
// Throws ApiException; a cancellation, and running out of memory, pass unchanged.
platform::async::Task<model::TurnResultDto> consumeTurnEventStream(platform::http::HttpResponse& response,
                                                                   TurnDeltaCallback onDelta,
                                                                   VisualManifestCallback onVisualManifest);

}  // namespace talvora::core::network
