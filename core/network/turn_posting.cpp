// Posting a turn, plainly or asking for the event stream.
#include <optional>
#include <string>
#include <utility>

#include "core/network/api_call.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_json.hpp"
#include "platform/http/content_type.hpp"

namespace talvora::core::network {

namespace {

platform::http::HttpRequest turnRequest(std::string_view sessionId, const model::TurnRequestDto& request) {
  platform::http::HttpRequest post = detail::makeRequest(
      platform::http::HttpMethod::Post, detail::pathWithId("/api/v1/sessions/", sessionId, "/messages"),
      TalvoraJson::encode(request));
  // A turn carries its request id: the backend answers a second copy as the first.
  post.repeatable = true;
  return post;
}

// Decided by the Content-Type alone: the status says nothing about the body's form.
bool isEventStream(const platform::http::HttpResponse& response) {
  const std::optional<platform::http::ContentType> type = response.contentType();
  return type && type->type == "text" && type->subtype == "event-stream";
}

}  // namespace

platform::async::Task<model::TurnResultDto> SessionsApi::sendTurn(std::string sessionId,
                                                                  model::TurnRequestDto request) const {
  return callApi<model::TurnResultDto>(*client_, turnRequest(sessionId, request));
}

platform::async::Task<model::TurnResultDto> SessionsApi::sendTurnStream(std::string sessionId,
                                                                        model::TurnRequestDto request,
                                                                        TurnDeltaCallback onDelta,
                                                                        VisualManifestCallback onVisualManifest) const {
  platform::http::HttpRequest post = turnRequest(sessionId, request);
  post.headers.set("Accept", "text/event-stream");
  platform::http::HttpResponse response = co_await client_->send(std::move(post));
  // The response is released when it leaves this frame, discarding whatever is unread.
  if (isEventStream(response)) {
    co_return co_await consumeTurnEventStream(response, std::move(onDelta), std::move(onVisualManifest));
  }
  const std::int32_t status = response.status();
  const std::optional<std::string> contentType = response.contentTypeHeader();
  const auto readBody = [&response] { return response.readBody(); };
  co_return co_await readEnvelopeData<model::TurnResultDto>(status, contentType, readBody);
}

platform::async::Task<model::TurnResultDto> SessionsApi::sendTurnStream(std::string sessionId,
                                                                        model::TurnRequestDto request,
                                                                        TurnDeltaCallback onDelta) const {
  return sendTurnStream(std::move(sessionId), std::move(request), std::move(onDelta), VisualManifestCallback{});
}

}  // namespace talvora::core::network
