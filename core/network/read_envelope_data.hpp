#pragma once
// The one procedure by which every backend call turns an answer into its payload or an
// ApiException ("NETWORK", "RESPONSE_DECODE", or the backend's own code). The HTTP
// status is not judged: a failed envelope is what makes a failure.

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/network/api_envelope.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/talvora_json.hpp"
#include "platform/async/task.hpp"
#include "platform/base/failure.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

// An answer is read as JSON only when its media type (parameters ignored, case
// ignored) is "application/json" or "application/...+json". None declared is not JSON.
bool isJsonContentType(const std::optional<std::string>& contentType);

namespace detail {

// Reads the envelope: the payload of a successful one ({} when absent or null); throws
// ApiException for an unreadable envelope ("NETWORK") or a failed one. Only ordinary
// failures become "NETWORK" or "RESPONSE_DECODE"; a cancellation, or running out of
// memory, passes unchanged.
platform::json::JsonElement envelopePayload(std::int32_t status, const std::optional<std::string>& contentType,
                                            std::string_view body);

[[noreturn]] void throwResponseShape(std::int32_t status, const std::exception& failure);

// An answer over the body limit is unreadable as an envelope ("NETWORK").
[[noreturn]] void throwTooLarge(std::int32_t status);

}  // namespace detail

// T is a wire record, or platform::json::JsonObject for calls that return an object as it
// came. A record that refuses its values while being built (its own rules) fails the
// decode like a wrong shape does.
template <class T>
T readEnvelopeData(std::int32_t status, const std::optional<std::string>& contentType, std::string_view body) {
  const platform::json::JsonElement data = detail::envelopePayload(status, contentType, body);
  try {
    return TalvoraJson::decode<T>(data);
  } catch (const std::exception& e) {
    if (!platform::base::isOrdinaryFailure(e)) throw;
    detail::throwResponseShape(status, e);
  }
}

// The same, reading the body first: whatever the body read throws (a cancellation, a
// broken transfer) reaches the caller unchanged, never as "NETWORK"; only a body over the
// size limit is "NETWORK", as one the JSON reader refuses.
template <class T, class ReadBody>
requires std::invocable<ReadBody&> platform::async::Task<T> readEnvelopeData(std::int32_t status,
                                                                             std::optional<std::string> contentType,
                                                                             ReadBody readBody) {
  std::optional<std::string> body;
  try {
    body = co_await readBody();
  } catch (const platform::http::BodyTooLargeError&) {}
  if (!body) detail::throwTooLarge(status);
  co_return readEnvelopeData<T>(status, contentType, *body);
}

}  // namespace talvora::core::network
